// The cost of a screenshot on a real Linux desktop, stage by stage, for a 1600x1000 window
// (tests/apps/gtk3_fixture.py --size 1500, resized): the grab through
// Composite (counter shm: 1 where the server has shared memory), the scaling
// to 1280 pixels wide, the PNG encoding at the chosen setting and at two
// others, and the Base64 text.
//
//   QH_DESKTOP_SCREEN=1920x1200x24 scripts/with-desktop build/linux_capture_bench
//
// The larger screen keeps the window, frame and all, within it: the server
// writes only such a window into shared memory, and on the default screen the
// grab takes the slower read through the connection.
//
// Without a desktop it says so and exits.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/base64.h"
#include "desktop_apps.h"
#include "linux/linux_desktop.h"
#include "linux/x11_capture.h"

namespace quill {
namespace {

using linux_desktop::Rgba;
using linux_desktop::X11Capture;

unsigned long window = 0;
std::unique_ptr<X11Capture> capture;
Rgba grabbed, scaled;

void grab(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(capture->grab(window));
    state.counters["shm"] = capture->usesSharedMemory() ? 1 : 0;
}

void scale(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(linux_desktop::scaleToWidth(grabbed, 1280));
}

// Arguments: the image (0 the grab, 1 the scaled one), zlib level, filters.
void png(benchmark::State& state) {
    const Rgba& image = state.range(0) ? scaled : grabbed;
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = linux_desktop::encodePng(image, int(state.range(1)), state.range(2) != 0).size();
    state.counters["width"] = double(image.width);
    state.counters["KB"] = double(bytes) / 1000;
}

void base64(benchmark::State& state) {
    const auto bytes = linux_desktop::encodePng(scaled);
    for (auto _ : state) benchmark::DoNotOptimize(base64Encode(bytes));
    state.counters["KB"] = double(bytes.size()) / 1000;
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    using namespace quill;
    if (const std::string why = testing::missingDesktop(); !why.empty()) {
        std::fprintf(stderr,
                     "linux_capture_bench needs a desktop (%s); run it in scripts/with-desktop\n",
                     why.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    const std::string title = "Quillmere Capture Bench";
    testing::DesktopApp app(
        {testing::fixtureApp("gtk3_fixture.py"), "--size", "1500", "--title", title});
    auto desktop = std::make_shared<linux_desktop::LinuxDesktop>("bench");
    std::vector<WindowInfo> windows;
    if (!app.waitReady(title) || !testing::eventually([&] {
            windows = desktop->windows(app.processId());
            return !windows.empty();
        })) {
        std::fprintf(stderr, "linux_capture_bench: the fixture did not come up\n");
        return 1;
    }
    window = std::stoul(windows.front().windowId.substr(1));
    // The size the figures are for.
    ::Display* d = XOpenDisplay(nullptr);
    XMoveResizeWindow(d, Window(window), 0, 0, 1600, 1000);
    XSync(d, False);
    XCloseDisplay(d);
    usleep(800000);  // for the app to draw at its new size

    capture = X11Capture::open();
    grabbed = capture->grab(window);
    scaled = linux_desktop::scaleToWidth(grabbed, 1280);
    std::printf("window %lldx%lld, scaled %lldx%lld\n", (long long)grabbed.width,
                (long long)grabbed.height, (long long)scaled.width, (long long)scaled.height);

    benchmark::RegisterBenchmark("grab", grab)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scale/1280", scale)->Unit(benchmark::kMillisecond);
    for (int image : {0, 1})
        benchmark::RegisterBenchmark("png", png)
            ->Args({image, 1, 0})
            ->Args({image, 1, 1})
            ->Args({image, 6, 1})
            ->ArgNames({"scaled", "level", "filters"})
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("base64", base64)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    capture.reset();
    desktop.reset();
    return 0;
}
