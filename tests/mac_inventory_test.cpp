// The macOS inventory on simulated desktops: which apps count, who they are,
// their windows, the listing's unread apps, finding a window again, and the
// system Calculator test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "sim_desktop.h"

namespace quill::testing {
namespace {

using mac::Pid;
using mac::RunningApplication;

// Counts the calls the simulation does not count itself: signing and window
// lists, by option.
class CountingSim : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;

    mac::Answer<mac::CodeRef> SecStaticCodeCreateWithPath(const std::string& path,
                                                          std::uint32_t flags) override {
        ++staticCodes;
        return SimulatedMac::SecStaticCodeCreateWithPath(path, flags);
    }
    std::optional<std::vector<mac::Value>> CGWindowListCopyWindowInfo(
        std::uint32_t options, mac::CGWindowID relativeToWindow) override {
        if (options == mac::kCGWindowListOptionIncludingWindow) ++singleWindowLists;
        return SimulatedMac::CGWindowListCopyWindowInfo(options, relativeToWindow);
    }

    std::atomic<int> staticCodes{0};
    std::atomic<int> singleWindowLists{0};
};

std::vector<std::string> ids(const std::vector<WindowInfo>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.windowId);
    return out;
}

std::vector<std::string> unread(const WindowListing& listing) {
    std::vector<std::string> out;
    for (const auto& u : listing.unread)
        out.push_back(std::to_string(u.pid) + ":" + u.app.bundleId.value_or("?") + ":" + u.reason);
    return out;
}

RunningApplication appOf(SimulatedMac& sim, Pid pid) {
    auto app = sim.runningApplicationWithProcessIdentifier(pid);
    if (!app) throw std::runtime_error("no app " + std::to_string(pid));
    return *app;
}

// --- Info and apps ---

TEST(MacInfo, VersionsCapabilitiesAndArchitecture) {
    auto world = SimDesktop::of(R"({"system": {"osVersion": "13.6.1", "helperVersion": null}})");
    HelperInfo info = world.desktop->info();
    EXPECT_EQ(info.version, "0.0.0");
    EXPECT_EQ(info.os, "macos");
    EXPECT_EQ(info.osVersion, "13.6.1");
#if defined(__x86_64__)
    EXPECT_EQ(info.arch, "x86_64");
#endif
    EXPECT_EQ(world.desktop->capabilities(),
              (std::vector<std::string>{"ax_tree", "window_capture", "input_fallback", "menu",
                                        "file_dialog", "open_app", "human_input_watch",
                                        "lock_watch", "site_watch"}));
    EXPECT_EQ(SimDesktop::of("{}").desktop->info().version, "0.1.0");
}

// Listed out of order; 180 is missing from the workspace's list but owns a
// window, so the window server brings it in.
constexpr const char* appsScene = R"({"apps": [
  {"pid": 300, "bundleId": "com.example.C"},
  {"pid": 100, "bundleId": "com.example.A"},
  {"pid": 150, "bundleId": "com.example.Menulet", "policy": "accessory",
   "windows": [{"number": 1, "element": {"role": "AXWindow", "frame": [0, 0, 300, 300]}}]},
  {"pid": 160, "bundleId": "com.example.Daemon", "policy": "prohibited"},
  {"pid": 170, "bundleId": "com.example.Gone", "terminated": true},
  {"pid": 180, "bundleId": "com.example.Unlisted", "listed": false,
   "windows": [{"number": 2, "element": {"role": "AXWindow", "frame": [0, 0, 300, 300]}}]},
  {"pid": 190, "bundleId": "com.example.Unlisted.NoWindow", "listed": false},
  {"pid": 200, "bundleId": "com.example.B"}
], "frontmost": FRONT})";

std::string withFront(int pid) {
    std::string scene = appsScene;
    scene.replace(scene.find("FRONT"), 5, std::to_string(pid));
    return scene;
}

TEST(MacApps, RegularLiveAppsByAscendingPidWithOneFrontmost) {
    auto world = SimDesktop::of(withFront(200));
    std::vector<std::pair<int, bool>> seen;
    for (const auto& app : world.desktop->apps()) seen.emplace_back(app.pid, app.frontmost);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                        {100, false}, {180, false}, {200, true}, {300, false}}));
}

TEST(MacApps, AnAccessoryFrontmostAppLeavesNoneFrontmost) {
    auto world = SimDesktop::of(withFront(150));
    for (const auto& app : world.desktop->apps()) EXPECT_FALSE(app.frontmost) << app.pid;
    EXPECT_EQ(world.desktop->apps().size(), 4u);
}

TEST(MacApps, AFailingWindowListAddsNoApps) {
    std::string scene = withFront(100);
    scene.insert(1, R"("system": {"windowList": "fail"},)");
    auto world = SimDesktop::of(scene);
    std::vector<int> pids;
    for (const auto& app : world.desktop->apps()) pids.push_back(app.pid);
    EXPECT_EQ(pids, (std::vector<int>{100, 200, 300}));
}

// --- Identities ---

TEST(MacIdentity, TeamFromSigningAppleForSystemAppsWithAPropertyList) {
    struct Case {
        Pid pid;
        std::optional<std::string> teamId;
        std::optional<std::string> path;
    };
    auto world = SimDesktop::of(R"({"apps": [
      {"pid": 100, "bundleId": "com.example.A", "name": "A", "bundlePath": "/Applications/A.app",
       "signing": {"teamId": "TEAM1"}},
      {"pid": 110, "bundlePath": "/System/Applications/B.app", "signing": {"infoPlist": true}},
      {"pid": 120, "bundlePath": "/Applications/C.app", "signing": {"infoPlist": true}},
      {"pid": 130, "bundlePath": "/System/Applications/D.app", "signing": {}},
      {"pid": 140, "bundlePath": "/System/Applications/E.app",
       "signing": {"infoPlist": true, "teamId": "T2"}},
      {"pid": 150, "bundlePath": "/System/Applications/F.app",
       "signing": {"infoPlist": true, "staticCode": "fail"}},
      {"pid": 160, "executablePath": "/usr/local/bin/tool", "signing": {"teamId": "T3"}},
      {"pid": 170},
      {"pid": 180, "bundlePath": "/Systemic/X.app", "signing": {"infoPlist": true}},
      {"pid": 190, "bundlePath": "/System/Applications/G.app", "executablePath": "/bin/g",
       "signing": {"infoPlist": true}}
    ]})");
    const Case cases[] = {
        {100, "TEAM1", "/Applications/A.app"},
        {110, "Apple", "/System/Applications/B.app"},
        {120, std::nullopt, "/Applications/C.app"},
        {130, std::nullopt, "/System/Applications/D.app"},
        {140, "T2", "/System/Applications/E.app"},
        {150, std::nullopt, "/System/Applications/F.app"},
        {160, "T3", "/usr/local/bin/tool"},
        {170, std::nullopt, std::nullopt},  // no bundle, no executable: no path, left out
        {180, std::nullopt, "/Systemic/X.app"},
        {190, "Apple", "/System/Applications/G.app"},  // the bundle's path wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        AppIdentity identity = world.desktop->inventory().identity(appOf(*world.sim, c.pid));
        EXPECT_EQ(identity.platform, "macos");
        EXPECT_EQ(identity.teamId, c.teamId);
        EXPECT_EQ(identity.path, c.path);
        EXPECT_EQ(identity.exePath, std::nullopt);
        EXPECT_EQ(identity.publisher, std::nullopt);
        EXPECT_EQ(identity.signatureValid, std::nullopt);
    }
    AppIdentity a = world.desktop->inventory().identity(appOf(*world.sim, 100));
    EXPECT_EQ(a.bundleId, "com.example.A");
    EXPECT_EQ(a.name, "A");
    AppIdentity bare = world.desktop->inventory().identity(appOf(*world.sim, 170));
    EXPECT_EQ(bare.bundleId, std::nullopt);
    EXPECT_EQ(bare.name, std::nullopt);
}

TEST(MacIdentity, CachedByPathSoSigningIsAskedOnce) {
    auto world = SimDesktop::of<CountingSim>(R"({"apps": [
      {"pid": 100, "bundleId": "com.example.A", "bundlePath": "/Applications/A.app",
       "signing": {"teamId": "TEAM1"}, "windows": [
         {"number": 11, "element": {"role": "AXWindow", "frame": [0, 0, 300, 300]}},
         {"number": 12, "element": {"role": "AXWindow", "frame": [0, 0, 300, 300]}}]},
      {"pid": 200, "bundleId": "com.example.B", "bundlePath": "/Applications/B.app"}
    ]})");
    auto& sim = static_cast<CountingSim&>(*world.sim);
    auto first = world.desktop->inventory().identity(appOf(sim, 100));
    EXPECT_EQ(sim.staticCodes, 1);
    EXPECT_EQ(world.desktop->inventory().identity(appOf(sim, 100)), first);
    EXPECT_EQ(sim.staticCodes, 1);
    world.desktop->apps();
    world.desktop->windowListing(std::nullopt);
    EXPECT_EQ(sim.staticCodes, 2);  // B's, once
}

TEST(MacIdentity, AppsWithoutAPathKeepTheirOwnIdentities) {
    auto world = SimDesktop::of<CountingSim>(R"({"apps": [
      {"pid": 100, "bundleId": "com.example.First", "name": "First"},
      {"pid": 200, "bundleId": "com.example.Second", "name": "Second"}]})");
    std::vector<std::optional<std::string>> names;
    for (int round = 0; round < 2; ++round)
        for (const auto& app : world.desktop->apps()) names.push_back(app.app.name);
    EXPECT_EQ(names,
              (std::vector<std::optional<std::string>>{"First", "Second", "First", "Second"}));
    EXPECT_EQ(world.desktop->inventory().identity(appOf(*world.sim, 200)).bundleId,
              "com.example.Second");
    // Without a path there is nothing to ask about signing.
    EXPECT_EQ(static_cast<CountingSim&>(*world.sim).staticCodes, 0);
}

// --- Reading one app's windows ---

// Display 1 [0 0 1000 800] at 2x; display 2 [1000 0 1000 800], the main one.
// pid 100 (frontmost, focused window w2):
//   w1 [100 100 200 200] "AXSystemDialog"      w2 [1100 100 200 200] no subrole
//   w3 [5000 5000 100 100] "AXDialog", no title w4 [900 100 200 200], centre on the edge
//   w5 minimised                               (w6 has no number the platform knows)
// pid 200 (its focused window w7, not frontmost)
constexpr const char* windowsScene = R"({
  "displays": [{"id": 1, "bounds": [0, 0, 1000, 800], "pixelWidth": 2000},
               {"id": 2, "bounds": [1000, 0, 1000, 800], "main": true}],
  "system": {"privateWindowLookup": false},
  "apps": [
    {"pid": 100, "bundleId": "com.example.A", "focusedWindow": "w2", "windows": [
      {"number": 1, "element": {"role": "AXWindow", "subrole": "AXSystemDialog", "title": "One",
                                "frame": [100, 100, 200, 200]}},
      {"number": 2, "element": {"ref": "w2", "role": "AXWindow", "title": "Two",
                                "frame": [1100, 100, 200, 200]}},
      {"number": 3, "element": {"role": "AXWindow", "subrole": "AXDialog",
                                "frame": [5000, 5000, 100, 100]}},
      {"number": 4, "element": {"role": "AXWindow", "subrole": "AXStandardWindow", "title": "Four",
                                "frame": [900, 100, 200, 200]}},
      {"number": 5, "onScreen": false, "element": {"role": "AXWindow", "title": "Five",
                                "minimized": true, "frame": [10, 10, 200, 200]}},
      {"number": 6, "bounds": [0, 0, 1, 1], "element": {"role": "AXWindow", "frame": [300, 300, 200, 200]}}
    ]},
    {"pid": 200, "bundleId": "com.example.B", "focusedWindow": "w7", "windows": [
      {"number": 7, "element": {"ref": "w7", "role": "AXWindow", "frame": [100, 100, 200, 200]}}]}
  ],
  "frontmost": 100
})";

TEST(MacWindowRead, RecordsOfEveryWindowWithADeterminableNumber) {
    struct Expected {
        const char* id;
        const char* title;
        const char* kind;
        const char* display;
        double scale;
        bool focused;
        bool minimized;
    };
    // w5 is off screen, so its number cannot be found by geometry either.
    const Expected expected[] = {
        {"w1", "One", "dialog", "1", 2.0, false, false},
        {"w2", "Two", "window", "2", 1.0, true, false},
        {"w3", "", "dialog", "2", 1.0, false, false},
        {"w4", "Four", "window", "2", 1.0, false, false},
    };
    auto world = SimDesktop::of(windowsScene);
    auto read = world.desktop->inventory().windowRead(appOf(*world.sim, 100));
    ASSERT_TRUE(std::holds_alternative<std::vector<mac::FoundWindow>>(read));
    auto& found = std::get<std::vector<mac::FoundWindow>>(read);
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        const WindowInfo& w = found[i].info;
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(w.windowId, e.id);
        EXPECT_EQ(w.title, e.title);
        EXPECT_EQ(w.kind, e.kind);
        EXPECT_EQ(w.displayId, e.display);
        EXPECT_EQ(w.scale, e.scale);
        EXPECT_EQ(w.focused, e.focused);
        EXPECT_EQ(w.minimized, e.minimized);
        EXPECT_EQ(w.pid, 100);
        EXPECT_EQ(w.app.bundleId, "com.example.A");
        EXPECT_EQ(found[i].element, world.windows(100).at(i));
    }
    EXPECT_EQ(found[0].info.frame, (Rect{100, 100, 200, 200}));

    auto other = world.desktop->inventory().windowRead(appOf(*world.sim, 200));
    auto& mine = std::get<std::vector<mac::FoundWindow>>(other);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_FALSE(mine[0].info.focused);  // its own focused window, but not frontmost
}

TEST(MacWindowRead, WithoutDisplaysTheDisplayIsEmptyAtScaleOne) {
    auto world = SimDesktop::of(R"({"apps": [{"pid": 1, "windows": [
      {"number": 9, "element": {"role": "AXWindow", "frame": [0, 0, 100, 100]}}]}]})");
    auto windows = world.desktop->windows(std::nullopt);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].displayId, "");
    EXPECT_EQ(windows[0].scale, 1.0);
}

TEST(MacWindowRead, AFailedWindowsReadKeepsItsCode) {
    auto world = SimDesktop::of(R"({"apps": [{"pid": 1, "faults": {"AXWindows": -25211}}]})");
    auto read = world.desktop->inventory().windowRead(appOf(*world.sim, 1));
    EXPECT_EQ(std::get<mac::AXReadError>(read).code, -25211);
}

// --- The window listing ---

// Every app but 100, 115 and 180 owns a window on screen that "AXWindows"
// does not show, or fails to read:
//   100 plain window                  110 minimised, plus a sizeable on-screen one
//   115 minimised only                120 "AXWindows" fails with -25204, 400 × 300 on screen
//   125 hung, 400 × 300               130 fails, only 40 × 400     131 fails, only 400 × 49
//   140 fails, only layer 25          150 fails, only alpha 0      155 fails, no alpha at all
//   160 accessory, fails              170 terminated               180 unlisted, plain window
//   190 no accessibility window, one 400 × 300 on screen
constexpr const char* listingScene = R"({"apps": [
  {"pid": 100, "bundleId": "com.example.Plain", "windows": [
    {"number": 11, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
  {"pid": 110, "bundleId": "com.example.Mini", "windows": [
    {"number": 21, "onScreen": false,
     "element": {"role": "AXWindow", "minimized": true, "frame": [0, 0, 400, 300]}},
    {"number": 22, "bounds": [0, 0, 400, 300]}]},
  {"pid": 115, "bundleId": "com.example.MiniOnly", "windows": [
    {"number": 25, "onScreen": false,
     "element": {"role": "AXWindow", "minimized": true, "frame": [0, 0, 400, 300]}}]},
  {"pid": 120, "bundleId": "com.example.Failing", "faults": {"AXWindows": -25204}, "windows": [
    {"number": 31, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
  {"pid": 125, "bundleId": "com.example.Hung", "hung": true, "windows": [
    {"number": 35, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
  {"pid": 130, "bundleId": "com.example.Narrow", "faults": {"AXWindows": -25211}, "windows": [
    {"number": 41, "bounds": [0, 0, 40, 400]}]},
  {"pid": 131, "bundleId": "com.example.Short", "faults": {"AXWindows": -25211}, "windows": [
    {"number": 42, "bounds": [0, 0, 400, 49]}]},
  {"pid": 140, "bundleId": "com.example.Layer", "faults": {"AXWindows": -25211}, "windows": [
    {"number": 51, "layer": 25, "bounds": [0, 0, 400, 300]}]},
  {"pid": 150, "bundleId": "com.example.Clear", "faults": {"AXWindows": -25211}, "windows": [
    {"number": 61, "alpha": 0, "bounds": [0, 0, 400, 300]}]},
  {"pid": 155, "bundleId": "com.example.NoAlpha", "faults": {"AXWindows": -25211}, "windows": [
    {"number": 65, "alpha": null, "bounds": [0, 0, 50, 50]}]},
  {"pid": 160, "bundleId": "com.example.Accessory", "policy": "accessory",
   "faults": {"AXWindows": -25211}, "windows": [{"number": 71, "bounds": [0, 0, 400, 300]}]},
  {"pid": 170, "bundleId": "com.example.Gone", "terminated": true, "windows": [
    {"number": 81, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
  {"pid": 180, "bundleId": "com.example.Unlisted", "listed": false, "windows": [
    {"number": 91, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
  {"pid": 190, "bundleId": "com.example.NoAx", "windows": [
    {"number": 95, "inAccessibility": false,
     "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]}
]})";

TEST(MacListing, ReportsAppsWhoseSizeableWindowsCouldNotBeRead) {
    auto world = SimDesktop::of(listingScene);
    ::testing::internal::CaptureStderr();
    WindowListing listing = world.desktop->windowListing(std::nullopt);
    std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(ids(listing.windows), (std::vector<std::string>{"w11", "w21", "w25", "w91"}));
    EXPECT_TRUE(listing.windows[1].minimized);
    EXPECT_EQ(unread(listing), (std::vector<std::string>{
                                   "110:com.example.Mini:no_ax_windows",
                                   "120:com.example.Failing:ax_error_-25204",
                                   "125:com.example.Hung:ax_error_-25204",
                                   "155:com.example.NoAlpha:ax_error_-25211",
                                   "190:com.example.NoAx:no_ax_windows",
                               }));
    EXPECT_EQ(listing.unread[0].app.platform, "macos");
    EXPECT_THAT(log, ::testing::MatchesRegex(
                         "\\[quillmere-helper\\] list_windows apps=12 ms=[0-9]+ late_pids=\\[\\] "
                         "unread=\\[110:com.example.Mini:no_ax_windows,120:com.example.Failing:"
                         "ax_error_-25204,125:com.example.Hung:ax_error_-25204,155:com.example."
                         "NoAlpha:ax_error_-25211,190:com.example.NoAx:no_ax_windows\\]\n"));
}

TEST(MacListing, OnePidOnly) {
    struct Case {
        Pid pid;
        std::vector<std::string> windows;
        std::vector<std::string> unread;
    };
    const Case cases[] = {
        {100, {"w11"}, {}},
        {110, {"w21"}, {"110:com.example.Mini:no_ax_windows"}},
        {120, {}, {"120:com.example.Failing:ax_error_-25204"}},
        {130, {}, {}},
        {160, {}, {}},  // an app that is not considered is never read
        {170, {}, {}},
        {180, {"w91"}, {}},
        {4242, {}, {}},
    };
    auto world = SimDesktop::of(listingScene);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        WindowListing listing = world.desktop->windowListing(c.pid);
        EXPECT_EQ(ids(listing.windows), c.windows);
        EXPECT_EQ(unread(listing), c.unread);
        EXPECT_EQ(ids(world.desktop->windows(c.pid)), c.windows);
    }
}

TEST(MacListing, NothingToReportWritesNoLogLine) {
    auto world = SimDesktop::of(listingScene);
    ::testing::internal::CaptureStderr();
    world.desktop->windowListing(100);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// 200 answers nothing, and its reads last longer than the listing waits;
// 300 hangs too, but owns no sizeable window, so it is late and not reported.
TEST(MacListing, AReadThatOutlastsTheDeadlineIsLate) {
    MacLimits limits;
    limits.windowMessagingTimeout = 0.5;
    limits.listingDeadline = 0.2;
    auto world = SimDesktop::of(R"({"system": {"messagingTimeout": 1.0}, "apps": [
      {"pid": 100, "bundleId": "com.example.Quick", "windows": [
        {"number": 11, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
      {"pid": 200, "bundleId": "com.example.Stuck", "hung": true, "windows": [
        {"number": 21, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]},
      {"pid": 300, "bundleId": "com.example.StuckSmall", "hung": true, "windows": [
        {"number": 31, "element": {"role": "AXWindow", "frame": [0, 0, 20, 20]}}]}
    ]})",
                                limits);
    ::testing::internal::CaptureStderr();
    WindowListing listing = world.desktop->windowListing(std::nullopt);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ids(listing.windows), (std::vector<std::string>{"w11"}));
    EXPECT_EQ(unread(listing), (std::vector<std::string>{"200:com.example.Stuck:late"}));
    EXPECT_THAT(log,
                ::testing::HasSubstr(" late_pids=[200,300] unread=[200:com.example.Stuck:late]\n"));
}

// --- Finding a window again ---

// Three apps of the same shape, each with one window; an accessory app's
// window; and a window the window server lists that "AXWindows" does not.
//   100 A: w11    200 B: w21    300 C: w31    400 accessory: w41    500 D: (w51)
constexpr const char* findScene = R"({"apps": [
  {"pid": 100, "bundleId": "com.example.A", "windows": [
    {"number": 11, "element": {"role": "AXWindow", "title": "A", "frame": [0, 0, 400, 300]}}]},
  {"pid": 200, "bundleId": "com.example.B", "windows": [
    {"number": 21, "element": {"role": "AXWindow", "title": "B", "frame": [0, 0, 400, 300]}}]},
  {"pid": 300, "bundleId": "com.example.C", "windows": [
    {"number": 31, "element": {"role": "AXWindow", "title": "C", "frame": [0, 0, 400, 300]}}]},
  {"pid": 400, "bundleId": "com.example.Menulet", "policy": "accessory", "windows": [
    {"number": 41, "element": {"role": "AXWindow", "title": "Menulet", "frame": [0, 0, 400, 300]}}]},
  {"pid": 500, "bundleId": "com.example.D", "windows": [
    {"number": 51, "inAccessibility": false, "element": {"role": "AXWindow", "frame": [0, 0, 400, 300]}}]}
]})";

class MacFindWindow : public ::testing::Test {
  protected:
    // Messages to apps that one call makes.
    template <class F>
    std::uint64_t messages(F&& call) {
        sim.resetMessageCounts();
        call();
        return sim.messageCount();
    }
    std::uint64_t readCost(Pid pid) {
        return messages([&] { world.desktop->inventory().windowRead(appOf(sim, pid)); });
    }
    void expectNotFound(const std::string& id) {
        SCOPED_TRACE("\"" + id + "\"");
        try {
            world.desktop->inventory().findWindow(id);
            ADD_FAILURE() << "found";
        } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), ErrorCode::windowNotFound);
            EXPECT_EQ(e.message(), "no window " + id);
            EXPECT_EQ(e.status(), ResultStatus::refused);
            EXPECT_EQ(e.details(), Json::object());
        }
    }

    SimDesktop world = SimDesktop::of<CountingSim>(findScene);
    CountingSim& sim = static_cast<CountingSim&>(*world.sim);
};

TEST_F(MacFindWindow, TheFastPathReadsOnlyTheOwningApp) {
    const auto a = readCost(100), b = readCost(200), c = readCost(300), d = readCost(500);
    ASSERT_GT(a, 0u);

    std::string title;
    EXPECT_EQ(messages([&] { title = world.desktop->inventory().findWindow("w31").info.title; }),
              c);
    EXPECT_EQ(title, "C");
    EXPECT_EQ(messages([&] { world.desktop->inventory().findWindow("w11"); }), a);
    // Not in "AXWindows": the owner is read, then every considered app.
    EXPECT_EQ(messages([&] { expectNotFound("w51"); }), d + a + b + c + d);
    // Unknown to the window server: only the slow path.
    EXPECT_EQ(messages([&] { expectNotFound("w99"); }), a + b + c + d);
}

TEST_F(MacFindWindow, TheFastPathAsksTheWindowServerForThatWindowOnly) {
    sim.singleWindowLists = 0;
    world.desktop->inventory().findWindow("w21");
    EXPECT_EQ(sim.singleWindowLists, 1);
    // No number, no question.
    expectNotFound("w");
    expectNotFound("wx");
    EXPECT_EQ(sim.singleWindowLists, 1);
}

TEST_F(MacFindWindow, FindsAWindowOfAnAppTheListingLeavesOut) {
    // The window server names the owner, whatever its activation policy.
    EXPECT_EQ(world.desktop->inventory().findWindow("w41").info.title, "Menulet");
    EXPECT_TRUE(world.desktop->windowListing(400).windows.empty());
}

TEST_F(MacFindWindow, IdsThatNameNoWindow) {
    for (const char* id : {"w", "", "x11", "W11", "w011", "w+11", "w 11", "w11 ", "w-11",
                           "w4294967296", "w4294967307", "w99", "w51", "11"})
        expectNotFound(id);
}

TEST_F(MacFindWindow, TheNullWindowNumberIsNoWindow) {
    expectNotFound("w0");
}

TEST(MacFindWindowPermission, AccessibilityMustBeGranted) {
    auto world = SimDesktop::of(
        std::string(findScene).insert(1, R"("permissions": {"accessibility": false},)"));
    try {
        world.desktop->inventory().findWindow("w11");
        FAIL() << "found without accessibility";
    } catch (const HelperError& e) {
        EXPECT_EQ(e.code(), ErrorCode::permissionMissing);
        EXPECT_EQ(e.message(), "Accessibility is not granted");
        EXPECT_EQ(e.status(), ResultStatus::refused);
        EXPECT_EQ(e.details(), (Json{{"permission", "accessibility"}}));
    }
    EXPECT_THROW(world.desktop->snapshot("w11", 40, 100), HelperError);
}

// --- The system Calculator ---

TEST(MacCalculator, OnlyTheGenuineSystemCalculator) {
    auto world = SimDesktop::of(R"({
      "files": {"symlinks": {"/Applications/Calculator.app": "/System/Applications/Calculator.app",
                             "/Applications/Odd.app": "/Applications/Elsewhere.app"}},
      "apps": [
        {"pid": 10, "bundleId": "com.apple.calculator", "bundlePath": "/System/Applications/Calculator.app",
         "signing": {"appleAnchored": true}, "windows": [{"number": 1, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 20, "bundleId": "com.apple.calculator", "bundlePath": "/Users/ana/Downloads/Calculator.app",
         "signing": {"appleAnchored": true}, "windows": [{"number": 2, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 30, "bundleId": "com.apple.calculator", "bundlePath": "/System/Applications/Calculator.app",
         "signing": {"teamId": "FAKE"}, "windows": [{"number": 3, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 40, "bundleId": "com.apple.calculator", "bundlePath": "/System/Applications/Calculator.app",
         "signing": {"appleAnchored": true, "identifier": "com.apple.Calculator2"},
         "windows": [{"number": 4, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 50, "bundleId": "com.apple.calculator", "bundlePath": "/Applications/Calculator.app",
         "signing": {"appleAnchored": true}, "windows": [{"number": 5, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 60, "bundleId": "com.apple.calculator", "bundlePath": "/System/Applications/Calculator.app",
         "signing": {"appleAnchored": true, "guest": "fail"},
         "windows": [{"number": 6, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 70, "bundleId": "com.example.calculator", "bundlePath": "/System/Applications/Calculator.app",
         "signing": {"appleAnchored": true, "identifier": "com.apple.calculator"},
         "windows": [{"number": 7, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 80, "bundleId": "com.apple.calculator", "executablePath": "/System/Applications/Calculator.app",
         "signing": {"appleAnchored": true}, "windows": [{"number": 8, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]},
        {"pid": 90, "bundleId": "com.apple.calculator", "bundlePath": "/Applications/Odd.app",
         "signing": {"appleAnchored": true}, "windows": [{"number": 9, "element": {"role": "AXWindow", "frame": [0, 0, 200, 300]}}]}
      ]})");
    struct Case {
        Pid pid;
        bool calculator;
        const char* why;
    };
    const Case cases[] = {
        {10, true, "the genuine one"},
        {20, false, "a copy started from another folder"},
        {30, false, "claims the bundle id, not Apple-signed"},
        {40, false, "Apple-signed under another identifier"},
        {50, true, "a link that resolves to the system's copy"},
        {60, false, "its running code cannot be had"},
        {70, false, "the window's app is another bundle"},
        {80, false, "no bundle, only an executable"},
        {90, false, "a link elsewhere"},
    };
    for (const auto& c : cases) {
        auto windows = world.desktop->windows(c.pid);
        ASSERT_EQ(windows.size(), 1u) << c.why;
        EXPECT_EQ(world.desktop->isSystemCalculator(windows[0]), c.calculator) << c.why;
    }
    // A window whose process has gone.
    auto gone = world.desktop->windows(10).at(0);
    gone.pid = 4242;
    EXPECT_FALSE(world.desktop->isSystemCalculator(gone));
}

TEST(MacCalculator, TheDemoScenesCalculatorAndItsCopy) {
    auto world = SimDesktop::of(SimulatedMac::demoScene());
    auto genuine = world.desktop->windows(450);
    auto copy = world.desktop->windows(460);
    ASSERT_EQ(genuine.size(), 1u);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_TRUE(world.desktop->isSystemCalculator(genuine[0]));
    EXPECT_FALSE(world.desktop->isSystemCalculator(copy[0]));
}

}  // namespace
}  // namespace quill::testing
