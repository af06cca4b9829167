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

}  // namespace
}  // namespace quill

BENCHMARK_MAIN();
