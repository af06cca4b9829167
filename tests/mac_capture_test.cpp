// Window capture on simulated desktops: the size rule, the PNG, the paths of
// macOS 14 and of older systems, and every way a capture fails.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "core/base64.h"
#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "mac/window_capture.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

// The simulated desktop, counting what capture asks of the platform and
// keeping every stream in sight.
class CountingMac : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;

    void SCShareableContentGet(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                               std::function<void(std::optional<std::vector<mac::ShareableWindow>>,
                                                  std::optional<std::string>)>
                                   handler) override {
        ++shareableContentCalls;
        SimulatedMac::SCShareableContentGet(excludingDesktopWindows, onScreenWindowsOnly,
                                            std::move(handler));
    }
    mac::StreamRef SCStreamInit(const mac::ContentFilterRef& filter,
                                const mac::StreamConfiguration& configuration) override {
        auto stream = SimulatedMac::SCStreamInit(filter, configuration);
        std::lock_guard guard(lock);
        streams.push_back(stream);
        return stream;
    }
    void SCStreamStopCapture(const mac::StreamRef& stream,
                             std::function<void(std::optional<std::string>)> done) override {
        ++stops;
        SimulatedMac::SCStreamStopCapture(stream, std::move(done));
    }
    // The simulated queue cannot outlive a block that drops the last
    // reference to it, so the test holds every queue until its end.
    mac::DispatchQueueRef dispatch_queue_create(const std::string& label) override {
        auto queue = SimulatedMac::dispatch_queue_create(label);
        std::lock_guard guard(lock);
        queues.push_back(queue);
        return queue;
    }

    // Whether every stream made so far has been let go, waiting a while for
    // the platform's threads to drop theirs.
    bool streamsReleased() {
        for (int tries = 0; tries < 1000; ++tries) {
            {
                std::lock_guard guard(lock);
                if (std::all_of(streams.begin(), streams.end(),
                                [](const auto& s) { return s.expired(); }))
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::size_t streamCount() {
        std::lock_guard guard(lock);
        return streams.size();
    }

    std::atomic<int> shareableContentCalls{0};
    std::atomic<int> stops{0};

  private:
    std::mutex lock;  // guards the two below: the test and the platform's threads
    std::vector<std::weak_ptr<mac::PlatformObject>> streams;
    std::vector<mac::DispatchQueueRef> queues;
};

// One display of 2 pixels per point and one of 1, with:
//   11 800 x 600 points     12 400 x 300        13 0 wide, 50 high
//   14 minimised            21 800 x 600 on the display of scale 1
std::string captureScene(const std::string& system = "{}") {
    return R"({"system": )" + system + R"(,
  "displays": [{"id": 1, "bounds": [0, 0, 1512, 982], "pixelWidth": 3024, "main": true},
               {"id": 2, "bounds": [1512, 0, 1920, 1080], "pixelWidth": 1920}],
  "apps": [{"pid": 10, "bundleId": "com.example.Boxes", "windows": [
    {"number": 11, "element": {"role": "AXWindow", "frame": [100, 100, 800, 600], "children": [
      {"role": "AXButton", "title": "OK", "frame": [700, 600, 80, 30]},
      {"role": "AXTextField", "frame": [150, 150, 300, 24]}]}},
    {"number": 12, "element": {"role": "AXWindow", "frame": [100, 100, 400, 300]}},
    {"number": 13, "element": {"role": "AXWindow", "frame": [100, 100, 0, 50]}},
    {"number": 14, "onScreen": false,
     "element": {"role": "AXWindow", "minimized": true, "frame": [100, 100, 400, 300]}},
    {"number": 21, "element": {"role": "AXWindow", "frame": [1600, 100, 800, 600]}}]}]})";
}

MacLimits captureLimits() {
    MacLimits limits = quickLimits();
    limits.captureDeadline = 0.3;  // only the captures that never answer wait it out
    return limits;
}

SimDesktop world(const std::string& system = "{}") {
    return SimDesktop::of<CountingMac>(captureScene(system), captureLimits());
}

CountingMac& counting(const SimDesktop& w) {
    return static_cast<CountingMac&>(*w.sim);
}

HelperError captureError(const SimDesktop& w, const std::string& windowId, int maxWidth = 1600) {
    try {
        w.desktop->screenshot(windowId, maxWidth);
    } catch (const HelperError& e) {
        return e;
    }
    ADD_FAILURE() << windowId << " was captured";
    return HelperError(ErrorCode::internal, "", ResultStatus::executed);
}

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The PNG read back with libpng, or nothing when it does not decode.
std::optional<Decoded> decodePng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Decoded out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

TEST(MacCapture, TheSizeRule) {
    struct Case {
        const char* windowId;
        double points;  // wide
        double high;
        int maxWidth;
        std::int64_t width;
        std::int64_t height;
        double scale;
    };
    // On the display of 2 pixels per point.
    const Case cases[] = {
        {"w11", 800, 600, 1600, 1600, 1200, 2.0},  // the display's own pixels
        {"w11", 800, 600, 800, 800, 600, 1.0},     // scaled down to the largest width
        {"w12", 400, 300, 1600, 800, 600, 2.0},    // never enlarged
        {"w13", 0, 50, 1600, 1, 100, 2.0},         // at least one pixel
    };
    auto w = world();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.windowId) + " at " + std::to_string(c.maxWidth));
        Screenshot shot = w.desktop->screenshot(c.windowId, c.maxWidth);
        EXPECT_EQ(shot.width, c.width);
        EXPECT_EQ(shot.height, c.height);
        EXPECT_EQ(shot.scale, c.scale);
        auto size = mac::WindowCapture::sizeRule(c.points, c.high, 2.0, c.maxWidth);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.scale, c.scale);
    }
}

TEST(MacCapture, ThePngDecodesToTheReportedSize) {
    auto w = world();
    Screenshot shot = w.desktop->screenshot("w11", 1000);
    auto decoded = decodePng(shot.png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, shot.width);
    EXPECT_EQ(decoded->height, shot.height);
    EXPECT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.height, 750);
    // The light background of a rendered window, away from its elements.
    const std::uint8_t* corner = decoded->rgba.data() + (10 * decoded->width + 10) * 4;
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}),
              (std::vector<int>{246, 246, 246, 255}));
}

TEST(MacCapture, AnIdIsReadByItsNumberAlone) {
    auto w = world();
    EXPECT_EQ(captureError(w, "wx").json(),
              (Json{{"code", "window_not_found"}, {"message", "no window wx"}}));
    EXPECT_EQ(captureError(w, "wx").status(), ResultStatus::refused);
    EXPECT_EQ(captureError(w, "w").json()["message"], "no window w");
    EXPECT_EQ(captureError(w, "w-12").json()["message"], "no window w-12");
    EXPECT_EQ(captureError(w, "w4294967296").json()["message"], "no window w4294967296");
    EXPECT_EQ(counting(w).shareableContentCalls, 0);

    // Any first character: the number is the window's.
    EXPECT_EQ(w.desktop->screenshot("x12", 1600).width, 800);
    EXPECT_EQ(counting(w).shareableContentCalls, 1);
}

TEST(MacCapture, WindowsNotOnScreen) {
    auto w = world();
    for (const char* id : {"w14", "w99"}) {
        SCOPED_TRACE(id);
        HelperError e = captureError(w, id);
        EXPECT_EQ(e.json(),
                  (Json{{"code", "window_not_found"}, {"message", "the window is not on screen"}}));
        EXPECT_EQ(e.status(), ResultStatus::failed);
    }
}

TEST(MacCapture, WithoutScreenRecordingNothingIsCaptured) {
    auto w = SimDesktop::of<CountingMac>(
        R"({"permissions": {"screen_recording": false},
            "apps": [{"pid": 10, "windows": [{"number": 11, "element": {"role": "AXWindow",
                                                                   "frame": [0, 0, 80, 60]}}]}]})",
        captureLimits());
    HelperError e = captureError(w, "w11");
    EXPECT_EQ(e.json(), (Json{{"code", "permission_missing"},
                              {"message", "Screen Recording is not granted"},
                              {"details", {{"permission", "screen_recording"}}}}));
    EXPECT_EQ(e.status(), ResultStatus::refused);
    EXPECT_EQ(counting(w).shareableContentCalls, 0);
}

TEST(MacCapture, PlatformFailures) {
    struct Case {
        const char* name;
        std::string system;
        Json error;
        ResultStatus status;
    };
    const Json timedOut{{"code", "capture_failed"}, {"message", "capture timed out"}};
    const Case cases[] = {
        {"no shareable content", R"({"capture": {"shareableContent": "fail"}})",
         Json{{"code", "permission_missing"},
              {"message",
               "Screen Recording is not granted: "
               "The user declined TCCs for application, window, display capture"},
              {"details", {{"permission", "screen_recording"}}}},
         ResultStatus::refused},
        {"screenshot fails", R"({"capture": {"screenshot": "fail"}})",
         Json{{"code", "internal"}, {"message", "The operation could not be completed."}},
         ResultStatus::refused},
        {"screenshot never answers", R"({"capture": {"screenshot": "never"}})", timedOut,
         ResultStatus::failed},
        {"PNG encoding fails", R"({"capture": {"png": "fail"}})",
         Json{{"code", "capture_failed"}, {"message", "could not encode PNG"}},
         ResultStatus::failed},
        {"stream output refused",
         R"({"osVersion": "13.6.0", "capture": {"stream": "addOutputFails"}})",
         Json{{"code", "internal"}, {"message", "The stream output could not be added."}},
         ResultStatus::refused},
        {"stream does not start", R"({"osVersion": "13.6.0", "capture": {"stream": "startFails"}})",
         Json{{"code", "internal"}, {"message", "The stream failed to start."}},
         ResultStatus::refused},
        {"stream never gives a frame", R"({"osVersion": "13.6.0", "capture": {"stream": "never"}})",
         timedOut, ResultStatus::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world(c.system);
        HelperError e = captureError(w, "w11");
        EXPECT_EQ(e.json(), c.error);
        EXPECT_EQ(e.status(), c.status);
        EXPECT_TRUE(counting(w).streamsReleased());
    }
}

TEST(MacCapture, BeforeMacOS14AStreamGivesOneFrameAtTwoPixelsAPoint) {
    auto w = world(R"({"osVersion": "13.6.0"})");
    // On the display of 1 pixel per point too: the old path cannot ask.
    for (const char* id : {"w11", "w21"}) {
        SCOPED_TRACE(id);
        Screenshot shot = w.desktop->screenshot(id, 1600);
        EXPECT_EQ(shot.width, 1600);
        EXPECT_EQ(shot.height, 1200);
        EXPECT_EQ(shot.scale, 2.0);
        auto decoded = decodePng(shot.png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 1600u);
        EXPECT_EQ(decoded->height, 1200u);
    }
    EXPECT_EQ(counting(w).streamCount(), 2u);
    EXPECT_EQ(counting(w).stops, 2);
    EXPECT_TRUE(counting(w).streamsReleased());
}

// A stream is stopped and let go once it has given its frame, and also when
// the caller stopped waiting for one: it must not go on capturing the screen.
TEST(MacCapture, EveryStreamIsStoppedAndReleased) {
    for (const char* mode : {"ok", "never"}) {
        SCOPED_TRACE(mode);
        auto w = world(std::string(R"({"osVersion": "13.6.0", "capture": {"stream": ")") + mode +
                       "\"}}");
        try {
            w.desktop->screenshot("w11", 400);
        } catch (const HelperError&) {
        }
        EXPECT_EQ(counting(w).streamCount(), 1u);
        EXPECT_EQ(counting(w).stops, 1);
        EXPECT_TRUE(counting(w).streamsReleased());
    }
}

// --- What a screenshot costs ---

// The median wall time of five runs, in milliseconds.
double millisecondsOf(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

// A window's image as the platform's screenshot call gives it.
mac::ImageRef imageOf(SimulatedMac& sim, mac::CGWindowID number, std::int64_t width,
                      std::int64_t height) {
    std::promise<mac::ImageRef> got;
    sim.SCShareableContentGet(false, true, [&](auto windows, auto) {
        for (const auto& window : windows.value())
            if (window.windowID == number) {
                mac::StreamConfiguration configuration;
                configuration.width = width;
                configuration.height = height;
                sim.SCScreenshotManagerCaptureImage(
                    sim.SCContentFilterInitWithDesktopIndependentWindow(window), configuration,
                    [&](mac::ImageRef image, auto) { got.set_value(image); });
            }
    });
    return got.get_future().get();
}

// A window whose password field lies past the screenshot's read:
//   w31 (AXGroup (AXGroup … 70 deep … (AXTextField "Password" secret)))
// with the field, or the elements on its way, changed by each row.
Json deepFieldScene(const std::function<void(Json& chain, Json& field)>& change) {
    Json field = {
        {"ref", "secret"},           {"role", "AXTextField"}, {"subrole", "AXSecureTextField"},
        {"description", "Password"}, {"value", "hunter2"},    {"frame", {150, 150, 300, 24}}};
    Json chain = Json::array();
    for (int i = 0; i < 70; ++i)
        chain.push_back({{"role", "AXGroup"}, {"frame", {100, 100, 10, 10}}});
    change(chain, field);
    Json inner = field;
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        Json group = *at;
        group["children"] = Json::array({inner});
        inner = group;
    }
    return {{"system", {{"messagingTimeout", 0.2}}},
            {"displays",
             {{{"id", 1}, {"bounds", {0, 0, 1512, 982}}, {"pixelWidth", 3024}, {"main", true}}}},
            {"apps",
             {{{"pid", 30},
               {"bundleId", "com.example.Login"},
               {"windows",
                {{{"number", 31},
                  {"element",
                   {{"role", "AXWindow"},
                    {"title", "Sign in"},
                    {"frame", {100, 100, 800, 600}},
                    {"children", {inner}}}}}}}}}}};
}

// A screenshot never captures a window that shows a password field, however
// hard the field is to find: the platform is never even asked.
TEST(MacCaptureNever, APasswordFieldPastTheRead) {
    struct Case {
        const char* name;
        std::function<void(Json& chain, Json& field)> change;
        const char* message;
        // What hung apps kept the screenshot waiting, at most.
        double hangWaits = 1;
    };
    const char* unsearchable =
        "the window could not be searched for password fields in time; it is not captured";
    const char* shows = "the window shows a password field; it is never captured";
    const Case cases[] = {
        {"deeper than the read", [](Json&, Json&) {}, shows},
        {"deeper than the read, its subrole cannot be read",
         [](Json&, Json& field) {
             field.erase("subrole");
             field["faults"] = {{"AXSubrole", -25200}};
         },
         unsearchable},
        {"deeper than the read, its subrole does not answer",
         [](Json&, Json& field) {
             field.erase("subrole");
             field["faults"] = {{"AXSubrole", -25204}};
         },
         unsearchable},
        // Each hangs longer than the whole search may take.
        {"behind elements that each hang",
         [](Json& chain, Json&) {
             for (int i = 62; i < 68; ++i) chain[i]["faults"] = {{"*", -25204}};
         },
         unsearchable, 0.1},
        {"behind elements whose children each hang",
         [](Json& chain, Json&) {
             for (int i = 2; i < 68; i += 8) chain[i]["faults"] = {{"AXChildren", -25204}};
         },
         unsearchable},
    };
    static const CommitClassifier classifier(Lexicon::embedded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacLimits limits = captureLimits();
        limits.secureSearchDeadline = 0.1;
        auto w = SimDesktop::of(deepFieldScene(c.change).dump(), limits);
        auto dispatcher = Dispatcher::create(
            w.desktop, classifier, [] { return TimePoint(); }, [](const Json&) {});
        Json answer = dispatcher->handle(
            Json{{"id", "t"}, {"op", "screenshot"}, {"args", {{"windowId", "w31"}}}}.dump());
        EXPECT_EQ(answer["ok"], false) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["error"]["code"], "secure_field");
        EXPECT_EQ(answer["error"]["message"], c.message);
        EXPECT_EQ(w.sim->captureLog(), std::vector<mac::CGWindowID>()) << "the window was captured";
        for (const auto& read : w.sim->attributeReads())
            EXPECT_FALSE(read.ref == "secret" && read.attribute == "AXValue");
        EXPECT_LE(w.sim->hangWaits(), c.hangWaits + 1e-6);
    }
}

// The mail window of the demo scene, 800 points wide on a display of 2 pixels
// per point, as the broker's default screenshot of 1600 pixels.
TEST(MacCaptureCost, AScreenshotOfA1600PixelWindow) {
    auto w = SimDesktop::of(SimulatedMac::demoScene());
    Screenshot shot;
    const double whole = millisecondsOf([&] { shot = w.desktop->screenshot("w4711", 1600); });
    ASSERT_EQ(shot.width, 1600);
    const double render = millisecondsOf([&] { w.sim->renderWindow(4711, 1600, 1200); });
    mac::ImageRef image = imageOf(*w.sim, 4711, 1600, 1200);
    const double encode = millisecondsOf([&] { mac::WindowCapture::png(*w.sim, image); });
    std::string text;
    const double base64 = millisecondsOf([&] { text = base64Encode(shot.png); });
    std::printf(
        "[ measured ] screenshot 1600x1200: %.1f ms with Base64 = render %.1f + PNG %.1f + "
        "Base64 %.3f + the rest %.1f\n",
        whole + base64, render, encode, base64, whole - render - encode);
    std::printf("[ measured ] PNG %zu bytes, Base64 %zu characters\n", shot.png.size(),
                text.size());

    struct Level {
        const char* name;
        int level;
    };
    for (const Level l : {Level{"default", -1}, Level{"1", 1}, Level{"9", 9}}) {
        Json scene = Json::parse(SimulatedMac::demoScene());
        if (l.level >= 0) scene["system"]["capture"]["pngLevel"] = l.level;
        auto at = SimDesktop::of(scene.dump());
        mac::ImageRef same = imageOf(*at.sim, 4711, 1600, 1200);
        std::vector<std::uint8_t> bytes;
        const double ms = millisecondsOf([&] { bytes = mac::WindowCapture::png(*at.sim, same); });
        std::printf("[ measured ] PNG level %s: %zu bytes in %.1f ms\n", l.name, bytes.size(), ms);
    }
}

}  // namespace
}  // namespace quill::testing
