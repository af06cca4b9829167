// Opening apps on simulated desktops: the launcher's macOS operations under
// the core's open-app driver, with deadlines short enough to wait out.
#include <gtest/gtest.h>

#include "sim_desktop.h"

namespace quill::testing {
namespace {

// Mail runs with a window; Dropper runs as an accessory. The rest are
// installed, each launching its own way:
//   Notes  starts, its window shows soon after   Quiet  starts, never shows a window
//   Gone   ends as it starts                      Broken the workspace reports an error
//   Slow   the workspace never answers
// The simulated workspace asks an app of every launch, even one it never answers with.
constexpr const char* openingScene = R"({
  "apps": [
    {"pid": 410, "bundleId": "com.example.Mail", "name": "Mail",
     "bundlePath": "/Applications/Mail.app",
     "windows": [{"number": 4711, "element": {"role": "AXWindow", "title": "Inbox",
                                              "frame": [0, 0, 800, 600]}}]},
    {"pid": 500, "bundleId": "com.example.Dropper", "name": "Dropper",
     "bundlePath": "/Applications/Dropper.app", "policy": "accessory"}
  ],
  "installed": [
    {"bundleId": "com.example.Notes", "path": "/Applications/Notes.app",
     "launch": {"delay": 0.02, "windowDelay": 0.05,
                "app": {"pid": 520, "bundleId": "com.example.Notes", "name": "Notes",
                        "bundlePath": "/Applications/Notes.app"},
                "windows": [{"number": 9301, "element": {"role": "AXWindow", "title": "Notes",
                                                         "frame": [200, 200, 700, 500]}}]}},
    {"bundleId": "com.example.Quiet", "path": "/Applications/Quiet.app",
     "launch": {"app": {"pid": 540, "bundleId": "com.example.Quiet", "name": "Quiet",
                        "bundlePath": "/Applications/Quiet.app"}}},
    {"bundleId": "com.example.Gone", "path": "/Applications/Gone.app",
     "launch": {"result": "terminated",
                "app": {"pid": 530, "bundleId": "com.example.Gone",
                        "bundlePath": "/Applications/Gone.app"}}},
    {"bundleId": "com.example.Broken", "path": "/Applications/Broken.app",
     "launch": {"result": "fail", "error": "The application is damaged.",
                "app": {"pid": 550, "bundleId": "com.example.Broken"}}},
    {"bundleId": "com.example.Slow", "path": "/Applications/Slow.app",
     "launch": {"result": "never", "app": {"pid": 560, "bundleId": "com.example.Slow"}}}
  ]})";

// `windowDeadline` long enough for a window that shows, short for one that never does.
template <class Services = SimulatedMac>
SimDesktop opener(double windowDeadline) {
    MacLimits limits = quickLimits();
    limits.launchDeadline = 0.3;
    limits.windowDeadline = windowDeadline;
    return SimDesktop::of<Services>(openingScene, limits);
}

const auto neverStop = [] { return false; };

std::vector<std::string> windowIds(const OpenedApp& opened) {
    std::vector<std::string> ids;
    for (const auto& w : opened.windows) ids.push_back(w.windowId);
    return ids;
}

HelperError openError(const SimDesktop& w, const std::string& bundleId) {
    try {
        w.desktop->openApp(bundleId, neverStop);
    } catch (const HelperError& e) {
        return e;
    }
    ADD_FAILURE() << bundleId << " opened";
    return HelperError(ErrorCode::internal, "", ResultStatus::executed);
}

TEST(MacAppOpening, LaunchesAnInstalledAppAndWaitsForItsWindow) {
    auto w = opener(5.0);
    OpenedApp opened = w.desktop->openApp("com.example.Notes", neverStop);
    EXPECT_EQ(opened.pid, 520);
    EXPECT_TRUE(opened.launched);
    EXPECT_EQ(opened.app.bundleId, "com.example.Notes");
    EXPECT_EQ(opened.app.name, "Notes");
    EXPECT_EQ(windowIds(opened), (std::vector<std::string>{"w9301"}));
    EXPECT_EQ(w.sim->NSWorkspaceFrontmostApplication()->processIdentifier, 520);

    // Brought to the front, without a prompt, and kept out of the recent items.
    auto launches = w.sim->launchLog();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].first, "/Applications/Notes.app");
    EXPECT_TRUE(launches[0].second.activates);
    EXPECT_FALSE(launches[0].second.promptsUserIfNeeded);
    EXPECT_FALSE(launches[0].second.addsToRecentItems);
}

TEST(MacAppOpening, AnAppThatRunsAlreadyIsNotLaunched) {
    auto w = opener(5.0);
    // Another letter case of a running app's id is that app.
    for (const char* id : {"com.example.Mail", "COM.example.mail"}) {
        SCOPED_TRACE(id);
        OpenedApp opened = w.desktop->openApp(id, neverStop);
        EXPECT_EQ(opened.pid, 410);
        EXPECT_FALSE(opened.launched);
        EXPECT_EQ(windowIds(opened), (std::vector<std::string>{"w4711"}));
    }
    // The workspace is asked all the same: it brings the app forward.
    EXPECT_EQ(w.sim->launchLog().size(), 2u);
}

TEST(MacAppOpening, AnAccessoryAppDoesNotCountAsRunning) {
    auto w = opener(0.2);
    OpenedApp opened = w.desktop->openApp("com.example.dropper", neverStop);
    EXPECT_EQ(opened.pid, 500);
    EXPECT_TRUE(opened.launched);
}

TEST(MacAppOpening, AnAppWithoutAWindowStillOpens) {
    auto w = opener(0.2);
    OpenedApp opened = w.desktop->openApp("com.example.Quiet", neverStop);
    EXPECT_EQ(opened.pid, 540);
    EXPECT_TRUE(opened.launched);
    EXPECT_TRUE(opened.windows.empty());
}

TEST(MacAppOpening, LaunchesThatFail) {
    struct Case {
        const char* bundleId;
        const char* message;
        ResultStatus status;
        std::size_t launches;  // what reached the workspace
    };
    const Case cases[] = {
        {"com.example.Gone", "the app did not start: no process", ResultStatus::failed, 1},
        {"com.example.Broken", "the app did not start: The application is damaged.",
         ResultStatus::failed, 1},
        {"com.example.Nothing", "no app with that bundle id is installed", ResultStatus::failed, 0},
        // The driver names the deadline in whole seconds.
        {"com.example.Slow", "the app did not start within 0 s", ResultStatus::uncertain, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleId);
        auto w = opener(0.2);
        HelperError e = openError(w, c.bundleId);
        EXPECT_EQ(e.json(), (Json{{"code", "action_failed"}, {"message", c.message}}));
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(w.sim->launchLog().size(), c.launches);
    }
}

// The simulated desktop, where an app ends while the driver waits for its
// first window.
class EndingMac : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    void sleep(double seconds) override {
        // 0.15 s is the driver's pause between looks for a window.
        if (seconds == 0.15 && !ended.exchange(true))
            apply(Json{{"do", "terminate"}, {"pid", 540}});
        SimulatedMac::sleep(seconds);
    }
    std::atomic<bool> ended{false};
};

TEST(MacAppOpening, AnAppThatEndedHasOnlyItsPlatform) {
    auto w = opener<EndingMac>(0.2);
    OpenedApp opened = w.desktop->openApp("com.example.Quiet", neverStop);
    EXPECT_TRUE(static_cast<EndingMac&>(*w.sim).ended);
    EXPECT_EQ(opened.pid, 540);
    EXPECT_EQ(opened.app.json(), (Json{{"platform", "macos"}}));
    EXPECT_TRUE(opened.windows.empty());
}

}  // namespace
}  // namespace quill::testing
