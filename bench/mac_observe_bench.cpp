// observe on the macOS layer over the simulated desktop, where every message
// to the app costs a fixed 100 µs, as a message to a real app does at best:
// the single reads of the documented order against the batched reads, on a
// generated window of about 1,500 elements and on the demo scene's windows.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "core/desktop/json.h"
#include "mac/mac_desktop.h"
#include "sim/simulated_mac.h"

namespace quill {
namespace {

// A mail-like window: toolbars of buttons, a list of rows with texts and
// check boxes, a form of labelled fields; 1,500 elements in all.
std::string generatedScene(double messageDelay) {
    std::mt19937 random(42);
    int made = 1;
    auto element = [&](const char* role, std::string title) {
        ++made;
        Json e = {{"role", role}, {"frame", {10 + made % 700, 10 + made % 500, 80, 20}}};
        if (!title.empty()) e["title"] = title;
        return e;
    };
    Json children = Json::array();
    Json toolbar = {{"role", "AXToolbar"}, {"frame", {0, 0, 800, 40}}, {"children", Json::array()}};
    for (const char* name : {"Reply", "Forward", "Delete", "Archive", "Send", "Flag", "Move"}) {
        Json b = element("AXButton", name);
        b["actions"] = {"AXPress"};
        toolbar["children"].push_back(b);
    }
    children.push_back(toolbar);
    Json table = {{"role", "AXTable"}, {"frame", {0, 40, 800, 500}}, {"children", Json::array()}};
    while (made < 1100) {
        ++made;
        Json row = {{"role", "AXRow"},
                    {"frame", {0, 40 + made % 400, 800, 20}},
                    {"settable", {"AXSelected"}},
                    {"selected", false},
                    {"children", Json::array()}};
        Json subject = element("AXStaticText", "");
        subject["value"] = "Quarterly numbers " + std::to_string(made);
        row["children"].push_back(subject);
        Json flag = element("AXCheckBox", "Flagged");
        flag["actions"] = {"AXPress"};
        flag["value"] = 0;
        row["children"].push_back(flag);
        row["children"].push_back(element("AXImage", ""));
        table["children"].push_back(row);
    }
    children.push_back(table);
    while (made < 1500) {
        Json label = element("AXStaticText", "");
        label["value"] = "Field " + std::to_string(made);
        label["ref"] = "label" + std::to_string(made);
        Json field = element("AXTextField", "");
        field["titleElement"] = label["ref"];
        field["value"] = std::to_string(random() % 1000);
        field["settable"] = {"AXValue", "AXFocused"};
        children.push_back(label);
        children.push_back(field);
    }
    Json scene = {{"system", {{"messageDelay", messageDelay}}},
                  {"displays", {{{"id", 1}, {"bounds", {0, 0, 1512, 982}}, {"main", true}}}},
                  {"apps",
                   {{{"pid", 10},
                     {"bundleId", "com.example.Big"},
                     {"name", "Big"},
                     {"windows",
                      {{{"number", 1},
                        {"element",
                         {{"role", "AXWindow"},
                          {"title", "Inbox"},
                          {"frame", {0, 0, 800, 600}},
                          {"children", children}}}}}}}}}};
    return scene.dump();
}

void observeWindow(benchmark::State& state, const std::string& scene, const char* windowId) {
    auto sim = std::make_shared<sim::SimulatedMac>(scene);
    mac::MacLimits limits;
    limits.batchedReads = state.range(0) != 0;
    auto desktop = std::make_shared<mac::MacDesktop>(sim, limits);
    std::size_t nodes = 0;
    for (auto _ : state) {
        sim->resetMessageCounts();
        RawSnapshot shot = desktop->snapshot(windowId, 40, 20000);
        std::function<std::size_t(const RawNode&)> count = [&](const RawNode& n) {
            std::size_t total = 1;
            for (const auto& c : n.children) total += count(*c);
            return total;
        };
        nodes = count(*shot.root);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["messages_per_node"] =
        static_cast<double>(sim->messageCount()) / static_cast<double>(nodes);
}

// range(0): 1 batched, 0 the single reads of the documented order.
void BM_ObserveGenerated1500At100us(benchmark::State& state) {
    static const std::string scene = generatedScene(100e-6);
    observeWindow(state, scene, "w1");
}
BENCHMARK(BM_ObserveGenerated1500At100us)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_ObserveGenerated1500NoDelay(benchmark::State& state) {
    static const std::string scene = generatedScene(0);
    observeWindow(state, scene, "w1");
}
BENCHMARK(BM_ObserveGenerated1500NoDelay)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ObserveDemoWindowAt100us(benchmark::State& state) {
    static const std::string scene = [] {
        Json demo = Json::parse(sim::SimulatedMac::demoScene());
        demo["system"]["messageDelay"] = 100e-6;
        return demo.dump();
    }();
    observeWindow(state, scene, "w3101");
}
BENCHMARK(BM_ObserveDemoWindowAt100us)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quill

BENCHMARK_MAIN();
