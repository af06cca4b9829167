// How many characters the macOS layer types after a person's key, on the
// simulated desktop at the real typing pace (4 ms a character): with the
// event tap, and with the polling that stands in where no tap can be made.
// The person presses a key once the helper has pressed 10; the counter
// "after_key" is what went out after it, "stopped" is 1 when typing stopped.
//
//   build/mac_takeover_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "mac/mac_desktop.h"
#include "sim/simulated_mac.h"

namespace quill {
namespace {

constexpr int personAfter = 10;
constexpr std::size_t length = 400;

std::string noteScene(bool tap) {
    Json scene = {{"system", {{"eventTap", tap ? "ok" : "fail"}}},
                  {"apps",
                   {{{"pid", 100},
                     {"bundleId", "com.apple.Notes"},
                     {"focusedElement", "note"},
                     {"windows",
                      {{{"number", 900},
                        {"element",
                         {{"role", "AXWindow"},
                          {"title", "Note"},
                          {"frame", {100, 100, 600, 400}},
                          {"settable", {"AXMain"}},
                          {"actions", {"AXRaise"}},
                          {"children",
                           {{{"ref", "note"},
                             {"role", "AXTextArea"},
                             {"value", ""},
                             {"frame", {110, 130, 580, 360}},
                             {"settable", {"AXValue", "AXFocused"}}}}}}}}}}}}},
                  {"person", {{{"afterKeyEvents", personAfter}, {"do", "key"}, {"text", "z"}}}}};
    return scene.dump();
}

void typingAfterAPersonsKey(benchmark::State& state) {
    const bool tap = state.range(0) == 1;
    double after = 0, stopped = 0, runs = 0;
    for (auto _ : state) {
        auto sim = std::make_shared<sim::SimulatedMac>(noteScene(tap));
        // The real typing pause and poll interval.
        auto desktop = std::make_shared<mac::MacDesktop>(sim, mac::MacLimits{});
        auto person = std::make_shared<std::atomic<bool>>(false);
        desktop->startInputWatch([person](const std::string&) { *person = true; });
        // The tap is made and enabled on the watch's own thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Observation observation(desktop->snapshot("w900", 40, 1500), 1, false, false);
        Action typing(ActionType::typeText);
        typing.text = std::string(length, 'a');
        ActContext context{observation, nullptr, [person] { return person->load(); }};
        PerformOutcome outcome = desktop->perform(typing, context);
        desktop->stopInputWatch();
        const std::size_t sent = outcome.details.value("sent", length);
        after += static_cast<double>(sent) - personAfter;
        stopped += sent < length ? 1 : 0;
        ++runs;
    }
    state.counters["after_key"] = after / runs;
    state.counters["stopped"] = stopped / runs;
    state.SetLabel(tap ? "event tap" : "polling");
}
BENCHMARK(typingAfterAPersonsKey)->Arg(1)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);

// What the focus check before each run of keys costs: the same 200
// characters typed with a check before every key and before every fourth,
// with every message to the app free or costing 0.2 or 0.5 ms (the sim's
// messageDelay). "ms_per_key" is the time per character at the real typing
// pause of 4 ms, "messages_per_key" what the checks sent to the app.
void typingWithFocusChecks(benchmark::State& state) {
    const auto keysPerCheck = static_cast<std::size_t>(state.range(0));
    const double messageDelay = static_cast<double>(state.range(1)) / 1e6;
    constexpr std::size_t keys = 200;
    double ms = 0, messages = 0, runs = 0;
    for (auto _ : state) {
        Json scene = Json::parse(noteScene(true));
        scene.erase("person");
        scene["system"]["messageDelay"] = messageDelay;
        auto sim = std::make_shared<sim::SimulatedMac>(scene.dump());
        mac::MacLimits limits;
        limits.input.keysPerCheck = keysPerCheck;
        auto desktop = std::make_shared<mac::MacDesktop>(sim, limits);
        Observation observation(desktop->snapshot("w900", 40, 1500), 1, false, false);
        Action typing(ActionType::typeText);
        typing.text = std::string(keys, 'a');
        ActContext context{observation, nullptr, [] { return false; }};
        sim->resetMessageCounts();
        const auto start = std::chrono::steady_clock::now();
        PerformOutcome outcome = desktop->perform(typing, context);
        const auto took = std::chrono::steady_clock::now() - start;
        if (outcome.status != ResultStatus::executed) state.SkipWithError("typing did not finish");
        ms += std::chrono::duration<double, std::milli>(took).count() / keys;
        messages += static_cast<double>(sim->messageCount()) / keys;
        ++runs;
    }
    state.counters["ms_per_key"] = ms / runs;
    state.counters["messages_per_key"] = messages / runs;
}
BENCHMARK(typingWithFocusChecks)
    ->ArgsProduct({{1, 4}, {0, 200, 500}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quill

BENCHMARK_MAIN();
