// How observe grows with a window's size on a real Linux desktop: the GTK3
// fixture with 1,000 to 20,000 buttons (tests/apps/gtk3_fixture.py --size N),
// each observed once by LinuxDesktop::snapshot and walked once by pyatspi
// (bench/pyatspi_walk.py) in the same run, with the helper's and the app's
// CPU time over the observe, and a fit t = a * N^k of the observe's time.
//
//   scripts/with-desktop build/linux_scale_bench [--in-flight=N] [SIZE...]
//
// --in-flight sets how many calls of a batch await their replies at once
// (LinuxLimits::callFlow), to choose it by measurement.
//
// Without a desktop it says so and exits. A size whose observe fails is
// reported with the error's code and message, and left out of the fit.
#include <sys/resource.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "desktop_apps.h"
#include "linux/linux_desktop.h"

namespace quill {
namespace {

using linux_desktop::LinuxDesktop;
using testing::DesktopApp;

std::size_t countNodes(const RawNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += countNodes(*child);
    return count;
}

double ownCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The user and system time of another process, from /proc.
double cpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime); `rest` starts at field 3.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Row {
    int size = 0;
    std::size_t nodes = 0;
    double seconds = 0;
    double helperCpu = 0;
    double appCpu = 0;
    bool truncated = false;
    std::size_t omitted = 0;
    std::string error;
    std::size_t walkNodes = 0;
    double walkSeconds = 0;
};

Row measure(LinuxDesktop& desktop, int size) {
    Row row;
    row.size = size;
    const std::string title = "Quillmere Scale " + std::to_string(size);
    DesktopApp app(
        {testing::fixtureApp("gtk3_fixture.py"), "--size", std::to_string(size), "--title", title});
    std::vector<WindowInfo> windows;
    if (!app.waitReady(title, 120) || !testing::eventually(
                                          [&] {
                                              windows = desktop.windows(app.processId());
                                              return !windows.empty();
                                          },
                                          std::chrono::seconds(60))) {
        row.error = "the fixture did not come up";
        return row;
    }
    const double cpuBefore = ownCpuSeconds();
    const double appBefore = cpuSecondsOf(app.processId());
    const auto started = std::chrono::steady_clock::now();
    try {
        RawSnapshot read = desktop.snapshot(windows.front().windowId, 40, 30000);
        row.nodes = countNodes(*read.root);
        row.truncated = read.truncated;
        row.omitted = read.omitted.nodes;
    } catch (const HelperError& e) {
        row.error = std::string(wireName(e.code())) + ": " + e.what();
    }
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    row.helperCpu = ownCpuSeconds() - cpuBefore;
    row.appCpu = cpuSecondsOf(app.processId()) - appBefore;

    const std::string command = testing::sourceDir() + "/bench/pyatspi_walk.py --max-nodes 30000" +
                                " --pid " + std::to_string(app.processId());
    FILE* walk = popen(command.c_str(), "r");
    std::string out;
    char chunk[256];
    while (walk && fgets(chunk, sizeof chunk, walk)) out += chunk;
    if (walk && pclose(walk) == 0 && !out.empty()) {
        const Json figures = Json::parse(out);
        row.walkNodes = figures["nodes"];
        row.walkSeconds = figures["seconds"];
    }
    return row;
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    using namespace quill;
    if (const std::string why = testing::missingDesktop(); !why.empty()) {
        std::fprintf(stderr,
                     "linux_scale_bench needs a desktop (%s); run it in scripts/with-desktop\n",
                     why.c_str());
        return 0;
    }
    std::vector<int> sizes;
    linux_desktop::LinuxLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--in-flight="))
            limits.callFlow.inFlight = std::stoul(arg.substr(12));
        else
            sizes.push_back(std::stoi(arg));
    }
    if (sizes.empty()) sizes = {1000, 5000, 10000, 20000};
    std::printf("calls in flight: %zu\n", limits.callFlow.inFlight);

    auto desktop = std::make_shared<LinuxDesktop>("bench", limits);
    std::vector<Row> rows;
    std::printf("%7s %7s %9s %5s %8s %9s %9s %9s %7s  %s\n", "buttons", "nodes", "observe s",
                "trunc", "omitted", "helperCPU", "appCPU", "pyatspi s", "py nodes", "error");
    for (int size : sizes) {
        const Row r = measure(*desktop, size);
        std::printf("%7d %7zu %9.3f %5s %8zu %9.3f %9.3f %9.3f %7zu  %s\n", r.size, r.nodes,
                    r.seconds, r.truncated ? "yes" : "no", r.omitted, r.helperCpu, r.appCpu,
                    r.walkSeconds, r.walkNodes, r.error.c_str());
        std::fflush(stdout);
        rows.push_back(r);
    }
    // Least squares on log t = log a + k log N, over the sizes observed.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& r : rows) {
        if (!r.error.empty() || r.nodes == 0 || r.seconds <= 0) continue;
        const double x = std::log(static_cast<double>(r.nodes)), y = std::log(r.seconds);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n >= 2)
        std::printf("fit: observe t ~ N^%.2f over %.0f sizes\n",
                    (n * sxy - sx * sy) / (n * sxx - sx * sx), n);
    desktop.reset();
    return 0;
}
