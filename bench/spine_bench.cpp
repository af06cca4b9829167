// The protocol spine under load: reading request lines and writing answers.
#include <string>

#include <benchmark/benchmark.h>

#include "core/request.h"
#include "core/wire.h"

namespace quill {
namespace {

const std::string actLine =
    R"({"id":"req-0042","op":"act","args":{"envelope":{"runId":"run-7f3a","stepId":"step-12",)"
    R"("idempotencyKey":"run-7f3a/step-12","leaseId":"lease-91c2","windowId":"w4711",)"
    R"("app":{"platform":"macos","bundleId":"com.apple.mail","teamId":"APPLE"},)"
    R"("observationVersion":"o3-5f2c9a11b04e7d36","expiresAt":"2024-05-01T09:30:05.250Z",)"
    R"("clearedKinds":["internal_draft","edit_record"],"policyVersion":"p-2024-04"},)"
    R"("action":{"type":"set_value","elementId":"e9a0c4d21f7b3e865","value":"Quarterly report – draft 2 ✍️"}}})";

void parseLine(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        ParseOutcome outcome = parseRequest(line);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void BM_ParseRequestAct(benchmark::State& state) {
    parseLine(state, actLine);
}
BENCHMARK(BM_ParseRequestAct);

// A valid request of exactly maxLineBytes: one large string under a key nobody reads.
void BM_ParseRequestMegabyteString(benchmark::State& state) {
    std::string head = R"({"id":"big","op":"hello","args":{"note":")";
    std::string tail = R"("}})";
    std::string line = head + std::string(maxLineBytes - head.size() - tail.size(), 'n') + tail;
    parseLine(state, line);
}
BENCHMARK(BM_ParseRequestMegabyteString)->Unit(benchmark::kMillisecond);

// A valid request of about maxLineBytes holding many small objects.
void BM_ParseRequestMegabyteObjects(benchmark::State& state) {
    std::string head = R"({"id":"big","op":"configure","args":{"blockedApps":[)";
    std::string entry = R"({"platform":"macos","bundleId":"com.example.App"},)";
    std::string line = head;
    while (line.size() + entry.size() + 3 < maxLineBytes) line += entry;
    line.pop_back();
    line += "]}}";
    parseLine(state, line);
}
BENCHMARK(BM_ParseRequestMegabyteObjects)->Unit(benchmark::kMillisecond);

// 1 MiB of opening brackets: refused, but parsed as far as it goes.
void BM_ParseRequestMegabyteBrackets(benchmark::State& state) {
    parseLine(state, std::string(maxLineBytes, '['));
}
BENCHMARK(BM_ParseRequestMegabyteBrackets)->Unit(benchmark::kMillisecond);

// An element as an observation holds it, with `fanOut` children per level
// down to `levels` levels, until `remaining` elements have been made.
Json element(std::size_t& made, std::size_t remaining, std::size_t fanOut, std::size_t levels) {
    ++made;
    Json node = {{"id", "e" + std::to_string(1000000000000000 + made)},
                 {"role", "button"},
                 {"title", "Send / Archive " + std::to_string(made)},
                 {"frame", {{"x", 12.5 * made}, {"y", 40.0}, {"width", 88.0}, {"height", 24.0}}},
                 {"actions", Json::array({"press", "focus"})},
                 {"enabled", true}};
    Json children = Json::array();
    for (std::size_t i = 0; levels > 1 && i < fanOut && made < remaining; ++i)
        children.push_back(element(made, remaining, fanOut, levels - 1));
    if (!children.empty()) node["children"] = std::move(children);
    return node;
}

void BM_EncodeResultOf5000NestedObjects(benchmark::State& state) {
    std::size_t made = 0;
    Json root = element(made, 5000, 6, 6);
    Json answer = Wire::response(std::string("obs-1"),
                                 Json{{"windowId", "w4711"}, {"elements", std::move(root)}});
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string line = Wire::encode(answer);
        bytes += line.size();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["objects"] = static_cast<double>(made);
    state.counters["lineBytes"] = static_cast<double>(bytes / state.iterations());
}
BENCHMARK(BM_EncodeResultOf5000NestedObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quill

BENCHMARK_MAIN();
