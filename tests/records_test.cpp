#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/desktop/records.h"
#include "tree_fixture.h"

namespace quill {
namespace {

// Sorted, since JSON objects keep their keys sorted.
std::vector<std::string> keysIn(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

using KeyList = std::vector<std::string>;

TEST(Rect, ContainsIncludesLeftAndTopEdgesOnly) {
    const Rect r{0, 0, 10, 10};
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_TRUE(r.contains({9.9, 9.9}));
    EXPECT_FALSE(r.contains({10, 5}));
    EXPECT_FALSE(r.contains({5, 10}));
    EXPECT_FALSE(r.contains({-0.1, 5}));
    EXPECT_EQ(Rect({10, 20, 30, 40}).center(), (Point{25, 40}));
    EXPECT_EQ(Rect::zero(), (Rect{0, 0, 0, 0}));
}

TEST(RecordJson, KeyPresence) {
    const AppIdentity app{"macos",      "com.example.Notes", std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt,        std::nullopt, std::nullopt};
    const Json rect = Rect{1, 2, 3, 4}.json();
    EXPECT_EQ(rect, Json::parse(R"({"x":1,"y":2,"width":3,"height":4})"));

    EXPECT_EQ(keysIn(HelperInfo{"0.1.0", "macos", "14.5", "arm64"}.json()),
              (KeyList{"arch", "os", "osVersion", "version"}));

    const Json appJson = AppInfo{12, app, true}.json(false, true);
    EXPECT_EQ(keysIn(appJson), (KeyList{"app", "blocked", "frontmost", "pid", "terminal"}));
    EXPECT_EQ(appJson["pid"], 12);
    EXPECT_EQ(appJson["app"], app.json());
    EXPECT_EQ(appJson["blocked"], true);
    EXPECT_EQ(appJson["terminal"], false);

    const Json window = fixtureWindow().json(true, false);
    EXPECT_EQ(keysIn(window),
              (KeyList{"app", "blocked", "displayId", "focused", "frame", "kind", "minimized",
                       "pid", "scale", "terminal", "title", "windowId"}));
    EXPECT_EQ(window["frame"], (Rect{100, 100, 800, 600}.json()));
    EXPECT_EQ(window["terminal"], true);
    EXPECT_EQ(window["windowId"], "w42");

    const Json unread = UnreadApp{7, app, "timeout"}.json();
    EXPECT_EQ(keysIn(unread), (KeyList{"app", "pid", "reason"}));
}

TEST(RecordJson, DisplayMenuBarAndCutout) {
    Display display{"1", Rect{0, 0, 1512, 982}, 2, true, std::nullopt, std::nullopt};
    EXPECT_EQ(keysIn(display.json()), (KeyList{"frame", "id", "primary", "scale"}));

    // A cutout without a menu bar height is not written either.
    display.cutout = Rect{662, 0, 188, 32};
    EXPECT_EQ(keysIn(display.json()), (KeyList{"frame", "id", "primary", "scale"}));

    display.menuBar = 37;
    EXPECT_EQ(display.json()["cutout"], (Rect{662, 0, 188, 32}.json()));
    EXPECT_EQ(display.json()["menuBar"], 37.0);

    display.cutout.reset();
    const Json json = display.json();
    ASSERT_TRUE(json.contains("cutout"));
    EXPECT_TRUE(json["cutout"].is_null());
}

TEST(RecordJson, PermissionItemOptionalKeys) {
    PermissionItem item{"accessibility", "denied",    true, "permission.accessibility.missing",
                        std::nullopt,    std::nullopt};
    EXPECT_EQ(keysIn(item.json()), (KeyList{"code", "name", "required", "state"}));
    item.deepLink = "x-apple.systempreferences:x";
    item.detail = "ask the person";
    EXPECT_EQ(keysIn(item.json()),
              (KeyList{"code", "deepLink", "detail", "name", "required", "state"}));
    EXPECT_EQ(item.json()["deepLink"], "x-apple.systempreferences:x");
}

TEST(CameraCutout, Cases) {
    const Rect frame{0, 0, 1512, 982};
    const Rect left{0, 0, 662, 32};
    const Rect right{850, 0, 662, 32};
    struct Case {
        const char* what;
        Rect frame;
        double topInset;
        std::optional<Rect> topLeft, topRight;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"notch", frame, 32, left, right, Rect{662, 0, 188, 32}},
        {"no top inset", frame, 0, left, right, std::nullopt},
        {"no left area", frame, 32, std::nullopt, right, std::nullopt},
        {"no right area", frame, 32, left, std::nullopt, std::nullopt},
        {"touching areas", frame, 32, left, Rect{662, 0, 850, 32}, std::nullopt},
        {"overlapping areas", frame, 32, left, Rect{600, 0, 900, 32}, std::nullopt},
        {"gap past the right edge", Rect{0, 0, 700, 982}, 32, left, right, std::nullopt},
        {"left area before the display", Rect{1000, 0, 1512, 982}, 32, left, right, std::nullopt},
        // A display to the right of the main one: the cutout is relative to it.
        {"second display", Rect{1512, 0, 1512, 982}, 32, Rect{1512, 0, 662, 32},
         Rect{2362, 0, 662, 32}, Rect{662, 0, 188, 32}},
        {"gap reaching the right edge exactly", Rect{0, 0, 850, 982}, 32, left, right,
         Rect{662, 0, 188, 32}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraCutout(c.frame, c.topInset, c.topLeft, c.topRight), c.expected) << c.what;
}

TEST(PermissionReport, Readiness) {
    auto item = [](std::string name, std::string state, bool required) {
        return PermissionItem{std::move(name), std::move(state), required, "c",
                              std::nullopt,    std::nullopt};
    };
    struct Case {
        const char* what;
        std::vector<PermissionItem> items;
        bool ready;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"required denied", {item("accessibility", "denied", true)}, false},
        {"required unknown", {item("accessibility", "unknown", true)}, false},
        {"optional denied",
         {item("accessibility", "granted", true), item("extra", "denied", false)},
         true},
        // Only the exact state counts.
        {"required Granted", {item("accessibility", "Granted", true)}, false},
    };
    for (const auto& c : cases) {
        PermissionReport report{c.items};
        EXPECT_EQ(report.ready(), c.ready) << c.what;
        EXPECT_EQ(report.json()["ready"], c.ready) << c.what;
        EXPECT_EQ(report.json()["items"].size(), c.items.size()) << c.what;
    }
}

TEST(PermissionReport, StateOfFirstItemWithName) {
    PermissionReport report{{{"a", "denied", true, "c", std::nullopt, std::nullopt},
                             {"a", "granted", true, "c", std::nullopt, std::nullopt}}};
    EXPECT_EQ(report.state("a"), "denied");
    EXPECT_EQ(report.state("b"), std::nullopt);
    EXPECT_EQ(keysIn(report.json()), (KeyList{"items", "ready"}));
    EXPECT_EQ(report.json()["items"][0]["state"], "denied");
}

}  // namespace
}  // namespace quill
