// Displays, permissions, the screen lock and its watch on simulated desktops.
#include <gtest/gtest.h>

#include <mutex>

#include "sim_desktop.h"

namespace quill::testing {
namespace {

// In the window server's order; the main display is the third.
//   1 2880 px over 1440 pt      2 a mode 0 points wide       3 no mode
//   4 no screen object          5 the camera housing          6 a screen of another number
//   7 a screen without top areas
constexpr const char* displaysScene = R"({"displays": [
  {"id": 1, "bounds": [0, 0, 1440, 900], "pixelWidth": 2880},
  {"id": 2, "bounds": [1440, 0, 1920, 1080], "mode": {"width": 0, "pixelWidth": 1920}},
  {"id": 3, "bounds": [3360, 0, 1920, 1080], "mode": null, "main": true},
  {"id": 4, "bounds": [0, 900, 800, 600], "screen": null},
  {"id": 5, "bounds": [-1512, 0, 1512, 982], "pixelWidth": 3024,
   "screen": {"frame": [0, 0, 1512, 982], "visibleFrame": [0, 0, 1512, 950], "safeAreaTop": 32,
              "auxiliaryTopLeft": [0, 950, 662, 32], "auxiliaryTopRight": [850, 950, 662, 32]}},
  {"id": 6, "bounds": [0, 1500, 800, 600], "screen": {"number": 99}},
  {"id": 7, "bounds": [800, 1500, 800, 600], "screen": {"safeAreaTop": 32}}
]})";

TEST(MacDisplays, ScaleMenuBarAndCutoutPerDisplay) {
    struct Expected {
        const char* id;
        double scale;
        bool primary;
        std::optional<double> menuBar;
        std::optional<Rect> cutout;
    };
    const Expected expected[] = {
        {"1", 2.0, false, 24, std::nullopt},          {"2", 1.0, false, 24, std::nullopt},
        {"3", 1.0, true, 24, std::nullopt},           {"4", 1.0, false, std::nullopt, std::nullopt},
        {"5", 2.0, false, 32, Rect{662, 0, 188, 32}}, {"6", 1.0, false, std::nullopt, std::nullopt},
        {"7", 1.0, false, 24, std::nullopt},
    };
    auto displays = SimDesktop::of(displaysScene).desktop->displays();
    ASSERT_EQ(displays.size(), std::size(expected));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(displays[i].id, expected[i].id);
        EXPECT_EQ(displays[i].scale, expected[i].scale);
        EXPECT_EQ(displays[i].primary, expected[i].primary);
        EXPECT_EQ(displays[i].menuBar, expected[i].menuBar);
        EXPECT_EQ(displays[i].cutout, expected[i].cutout);
    }
    EXPECT_EQ(displays[0].frame, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(displays[4].frame, (Rect{-1512, 0, 1512, 982}));
}

TEST(MacDisplays, NoneAtAll) {
    EXPECT_TRUE(SimDesktop::of("{}").desktop->displays().empty());
}

// --- Permissions ---

std::vector<std::pair<std::string, std::string>> states(const PermissionReport& report) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : report.items) out.emplace_back(item.name, item.state);
    return out;
}

constexpr const char* permissionsScene = R"({"permissions": {
  "accessibility": false, "input_monitoring": false, "post_events": false,
  "onRequest": {"post_events": true}}})";

TEST(MacPermissions, TheFourGrantsInOrder) {
    auto world = SimDesktop::of(permissionsScene);
    PermissionReport report = world.desktop->permissions();
    EXPECT_EQ(states(report),
              (std::vector<std::pair<std::string, std::string>>{{"accessibility", "denied"},
                                                                {"screen_recording", "granted"},
                                                                {"input_monitoring", "denied"},
                                                                {"post_events", "denied"}}));
    EXPECT_FALSE(report.ready());
    EXPECT_TRUE(SimDesktop::of("{}").desktop->permissions().ready());
}

TEST(MacPermissions, RequestingAsksForOneAndReportsAllFour) {
    struct Case {
        const char* name;
        const char* accessibility;
        const char* postEvents;
    };
    // Only event posting is granted when asked for; the others stay as they are.
    const Case cases[] = {
        {"accessibility", "denied", "denied"},
        {"input_monitoring", "denied", "denied"},
        {"screen_recording", "denied", "denied"},
        {"post_events", "denied", "granted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = SimDesktop::of(permissionsScene);
        PermissionReport report = world.desktop->requestPermission(c.name);
        ASSERT_EQ(report.items.size(), 4u);
        EXPECT_EQ(report.items[0].state, c.accessibility);
        EXPECT_EQ(report.items[3].name, "post_events");
        EXPECT_EQ(report.items[3].state, c.postEvents);
        EXPECT_EQ(states(world.desktop->permissions()), states(report));
    }
}

TEST(MacPermissions, UnknownNamesAreBadRequestsCaseAndAll) {
    auto world = SimDesktop::of(permissionsScene);
    for (const char* name : {"Accessibility", "post-events", "", "camera"}) {
        try {
            world.desktop->requestPermission(name);
            ADD_FAILURE() << name;
        } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), ErrorCode::badRequest);
            EXPECT_EQ(e.message(), std::string("no permission named ") + name);
            EXPECT_EQ(e.status(), ResultStatus::refused);
            EXPECT_EQ(e.details(), Json::object());
        }
    }
}

TEST(MacPermissions, NoSecureDesktopAndNoInjectionRefusalOnMacOS) {
    auto world = SimDesktop::of(R"({"system": {"secureInput": true}})");
    EXPECT_FALSE(world.desktop->isSecureDesktop());
    EXPECT_EQ(world.desktop->injectionRefusal(WindowInfo{}), std::nullopt);
}

// --- The screen lock ---

TEST(MacLock, LockedOnlyByABooleanUnderTheLockKey) {
    struct Case {
        const char* session;
        bool locked;
    };
    const Case cases[] = {
        {"null", false},
        {"{}", false},
        {R"({"locked": false})", false},
        {R"({"locked": true})", true},
        {R"({"lockedValue": true})", true},
        {R"({"lockedValue": 1})", false},
        {R"({"lockedValue": "true"})", false},
        {R"({"lockedValue": null})", false},
    };
    for (const auto& c : cases) {
        auto world = SimDesktop::of(std::string(R"({"system": {"session": )") + c.session + "}}");
        EXPECT_EQ(world.desktop->isScreenLocked(), c.locked) << c.session;
    }
}

class MacLockWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        world.desktop->setEventSink([this](const std::string& name, const Json& data) {
            std::lock_guard guard(lock);
            events.push_back(Json{{"event", name}, {"data", data}});
        });
    }
    std::vector<Json> taken() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }

    SimDesktop world = SimDesktop::of("{}");
    std::mutex lock;  // guards events: the notification's thread writes, the test reads
    std::vector<Json> events;
};

TEST_F(MacLockWatch, LockingAndUnlockingAreEventsWithEmptyData) {
    world.desktop->startLockWatch();
    world.sim->apply(Json{{"do", "lock"}});
    EXPECT_TRUE(world.desktop->isScreenLocked());
    EXPECT_EQ(taken(), (std::vector<Json>{{{"event", "screen_locked"}, {"data", Json::object()}}}));
    world.sim->apply(Json{{"do", "unlock"}});
    EXPECT_FALSE(world.desktop->isScreenLocked());
    EXPECT_EQ(taken(),
              (std::vector<Json>{{{"event", "screen_unlocked"}, {"data", Json::object()}}}));
}

TEST_F(MacLockWatch, NothingBeforeTheWatchStarts) {
    world.sim->apply(Json{{"do", "lock"}});
    EXPECT_TRUE(taken().empty());
}

TEST_F(MacLockWatch, NothingWithoutASinkOrOnceTheDesktopIsGone) {
    world.desktop->startLockWatch();
    world.desktop->setEventSink(nullptr);
    world.sim->apply(Json{{"do", "lock"}});
    EXPECT_TRUE(taken().empty());

    auto services = world.sim;
    auto desktop = std::make_shared<MacDesktop>(services, quickLimits());
    desktop->setEventSink([this](const std::string& name, const Json&) {
        std::lock_guard guard(lock);
        events.push_back(name);
    });
    desktop->startLockWatch();
    desktop.reset();
    world.sim->apply(Json{{"do", "unlock"}});
    EXPECT_TRUE(taken().empty());
}

}  // namespace
}  // namespace quill::testing
