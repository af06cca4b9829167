// Capture and opening apps of build/quillmere-helper on the private desktop
// of scripts/with-desktop, as a broker asks for them: a window captured whole
// while another covers it, and open_app of mousepad and of an id nothing
// provides. Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include "desktop_apps.h"
#include "linux_broker.h"
#include "png_image.h"

namespace quill::testing {
namespace {

// A black window that the window manager leaves alone, over a rectangle.
class Cover {
  public:
    Cover(int x, int y, unsigned width, unsigned height) : d(XOpenDisplay(nullptr)) {
        if (!d) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
        window = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                               &attributes);
        XMapRaised(d, window);
        XSync(d, False);
    }
    ~Cover() {
        if (d) XCloseDisplay(d);
    }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    ::Display* d;
    Window window = None;
};

TEST(LinuxDesktopApps, AScreenshotShowsTheWindowNotWhatCoversIt) {
    QH_NEED_DESKTOP();
    DesktopApp mousepad({"mousepad", "--disable-server"});
    ASSERT_TRUE(mousepad.waitReady("Mousepad"));
    Broker broker;
    const Json windows = broker.windowsOf(mousepad.processId());
    ASSERT_EQ(windows.size(), 1u);
    const Json frame = windows[0]["frame"];
    const int x = frame["x"], y = frame["y"], width = frame["width"], height = frame["height"];
    Cover cover(x, y, unsigned(width), unsigned(height));
    ASSERT_NE(cover.d, nullptr);

    const Json shot = broker.result("screenshot", {{"windowId", windows[0]["windowId"]}});
    auto image = decodePng(base64Decode(shot["png"]));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, shot["width"]);
    EXPECT_EQ(image->height, shot["height"]);
    EXPECT_GT(image->width, 100u);
    // The middle of the window is mousepad's empty, white page, not the black cover.
    const std::uint32_t w = image->width / 4, h = image->height / 4;
    EXPECT_GT(image->brightness(image->width / 2 - w / 2, image->height / 2 - h / 2, w, h), 200);
}

Json openApp(Broker& broker, const std::string& id, const std::string& step) {
    return broker.result("open_app", {{"bundleId", id},
                                      {"envelope",
                                       {{"runId", "run"},
                                        {"stepId", step},
                                        {"idempotencyKey", "run/" + step},
                                        {"leaseId", "L1"},
                                        {"expiresAt", Wire::time(Clock::now() + 60s)},
                                        {"clearedKinds", {"run_job"}}}}});
}

TEST(LinuxDesktopApps, OpensMousepadAndNotAnIdNothingProvides) {
    QH_NEED_DESKTOP();
    Broker broker;
    broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json opened = openApp(broker, "org.xfce.mousepad", "o1");
    EXPECT_EQ(opened["status"], "executed") << opened.dump();
    EXPECT_EQ(opened["launched"], true);
    EXPECT_EQ(opened["readback"], (Json{{"running", true}, {"windowFound", true}}));
    EXPECT_EQ(opened["app"]["bundleId"], "org.xfce.mousepad");
    ASSERT_FALSE(opened.value("windows", Json::array()).empty());
    EXPECT_EQ(opened["windows"][0]["pid"], opened["pid"]);
    if (opened.contains("pid")) kill(opened["pid"].get<pid_t>(), SIGTERM);

    const Json missing = openApp(broker, "org.example.NothingProvidesThis", "o2");
    EXPECT_NE(missing["status"], "executed") << missing.dump();
    EXPECT_FALSE(missing.contains("pid")) << missing.dump();
    std::printf("[ note ] open_app of an id nothing provides: %s\n",
                missing.value("error", Json()).dump().c_str());
}

}  // namespace
}  // namespace quill::testing
