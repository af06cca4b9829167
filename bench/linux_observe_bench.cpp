// observe on a real Linux desktop: LinuxDesktop::snapshot of a large window,
// in nodes per second, against a plain pyatspi walk of the same window that
// reads the same fields (bench/pyatspi_walk.py, run as a subprocess that
// times itself), for GTK3 (tests/apps/gtk3_fixture.py --size 1000, 1,049
// nodes), GTK4 (gtk4_fixture.py --size 1000) and Qt5 (featherpad).
//
//   scripts/with-desktop build/linux_observe_bench
//
// Without a desktop it says so and exits. The goal for GTK3: at least 2,000
// nodes/s, and at least twice the pyatspi walk's rate; a table at the end
// compares the two for each toolkit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "desktop_apps.h"
#include "linux/linux_desktop.h"

namespace quill {
namespace {

using linux_desktop::LinuxDesktop;
using testing::DesktopApp;

struct Target {
    std::string toolkit;
    std::vector<std::string> command;
    std::string waitFor;  // a11y-ready's TEXT
    std::unique_ptr<DesktopApp> app;
    std::string windowId;
};

// Nodes and seconds over every iteration, per toolkit and reader.
struct Totals {
    double nodes = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? nodes / seconds : 0; }
};
std::map<std::string, Totals> helperTotals, pyatspiTotals;

std::shared_ptr<LinuxDesktop> desktop;

std::size_t countNodes(const RawNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += countNodes(*child);
    return count;
}

void snapshot(benchmark::State& state, Target* target) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        RawSnapshot read = desktop->snapshot(target->windowId, 40, 20000);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        nodes = countNodes(*read.root);
        helperTotals[target->toolkit].nodes += static_cast<double>(nodes);
        helperTotals[target->toolkit].seconds += took.count();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void pyatspiWalk(benchmark::State& state, Target* target) {
    const std::string command = testing::sourceDir() + "/bench/pyatspi_walk.py --pid " +
                                std::to_string(target->app->processId());
    std::size_t nodes = 0;
    for (auto _ : state) {
        FILE* walk = popen(command.c_str(), "r");
        std::string out;
        char chunk[256];
        while (walk && fgets(chunk, sizeof chunk, walk)) out += chunk;
        if (!walk || pclose(walk) != 0 || out.empty()) {
            state.SkipWithError("pyatspi_walk.py failed");
            return;
        }
        const Json figures = Json::parse(out);
        nodes = figures["nodes"];
        state.SetIterationTime(figures["seconds"]);
        pyatspiTotals[target->toolkit].nodes += static_cast<double>(nodes);
        pyatspiTotals[target->toolkit].seconds += figures["seconds"].get<double>();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes * state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    using namespace quill;
    if (const std::string why = testing::missingDesktop(); !why.empty()) {
        std::fprintf(stderr,
                     "linux_observe_bench needs a desktop (%s); run it in scripts/with-desktop\n",
                     why.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);

    std::vector<Target> targets;
    targets.push_back({"GTK3",
                       {testing::fixtureApp("gtk3_fixture.py"), "--size", "1000", "--title",
                        "Quillmere Bench GTK3"},
                       "Quillmere Bench GTK3"});
    targets.push_back({"GTK4",
                       {testing::fixtureApp("gtk4_fixture.py"), "--size", "1000", "--title",
                        "Quillmere Bench GTK4"},
                       "Quillmere Bench GTK4"});
    targets.push_back({"Qt5", {"featherpad"}, "FeatherPad"});
    for (auto& target : targets) target.app = std::make_unique<DesktopApp>(target.command);

    desktop = std::make_shared<LinuxDesktop>("bench");
    for (auto& target : targets) {
        std::vector<WindowInfo> windows;
        if (!target.app->waitReady(target.waitFor) || !testing::eventually([&] {
                windows = desktop->windows(target.app->processId());
                return !windows.empty();
            })) {
            std::fprintf(stderr, "linux_observe_bench: %s did not come up\n",
                         target.toolkit.c_str());
            return 1;
        }
        target.windowId = windows.front().windowId;
    }
    for (auto& target : targets) {
        // GTK4 answers slowly: a pyatspi walk of its 2,000 nodes takes seconds.
        const int walks = target.toolkit == "GTK4" ? 2 : 5;
        benchmark::RegisterBenchmark(("snapshot/" + target.toolkit).c_str(), snapshot, &target)
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("pyatspi/" + target.toolkit).c_str(), pyatspiWalk, &target)
            ->Iterations(walks)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-6s %14s %14s %8s\n", "", "helper nodes/s", "pyatspi nodes/s", "ratio");
    for (const auto& target : targets) {
        const double helper = helperTotals[target.toolkit].rate();
        const double walk = pyatspiTotals[target.toolkit].rate();
        std::printf("%-6s %14.0f %14.0f %8.1f\n", target.toolkit.c_str(), helper, walk,
                    walk > 0 ? helper / walk : 0.0);
    }
    desktop.reset();
    return 0;
}
