// Scenes as the simulated desktop reads them, and what one observe costs in
// messages to the app.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "sim/scene_reader.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

TEST(SimScene, MalformedScenesAreRefusedWithTheirPath) {
    struct Case {
        const char* scene;
        const char* message;
    };
    const Case cases[] = {
        {"[",
         "scene: line 1, column 2: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {R"({"app": []})", R"(scene: $: unknown key "app")"},
        {R"({"apps": [{"bundleId": "x"}]})", R"(scene: $.apps[0]: missing "pid")"},
        {R"({"apps": [{"pid": 1}, {"pid": 1}]})", "scene: $.apps[1].pid: pid used twice"},
        {R"({"apps": [{"pid": 1, "windows": [{"number": 1, "element": {"role": "AXWindow", "frame": [0, 0]}}]}]})",
         "scene: $.apps[0].windows[0].element.frame: expected [x, y, width, height]"},
        {R"({"apps": [{"pid": 1, "windows": [{"number": 1, "element": {"titleElement": "nope"}}]}]})",
         R"(scene: $.apps[0].windows[0].element.titleElement: no element with ref "nope")"},
        {R"({"apps": [{"pid": 1, "policy": "background"}]})",
         R"(scene: $.apps[0].policy: expected "regular", "accessory" or "prohibited")"},
        {R"({"frontmost": 7})", "scene: $.frontmost: no app with this pid"},
        {R"({"timeline": [{"at": 1, "do": "explode"}]})",
         R"(scene: $.timeline[0].do: unknown "explode")"},
        {R"({"system": {"osVersion": "14"}})",
         R"(scene: $.system.osVersion: expected "major.minor.patch")"},
        // The text itself: syntax errors by line and column, keys given twice.
        {"{\n  \"apps\": [],\n}",
         "scene: line 3, column 1: syntax error while parsing object key - "
         "unexpected '}'; expected string literal"},
        {"",
         "scene: line 1, column 1: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {R"({"apps": [{"pid": 1, "name": "A", "pid": 2}]})",
         "scene: $.apps[0].pid: the key is given twice"},
        {R"({"displays": [{"id": 1, "bounds": [0, 0, 9, 9]}, {"id": 1, "bounds": [9, 0, 9, 9]}]})",
         "scene: $.displays[1].id: display id used twice"},
        {R"({"timeline": [{"at": -1, "do": "lock"}]})",
         "scene: $.timeline[0].at: expected seconds, 0 or more"},
        {R"({"windowOrder": [1, 1], "apps": [{"pid": 1, "windows": [{"number": 1}]}]})",
         "scene: $.windowOrder[1]: window number listed twice"},
    };
    for (const auto& c : cases) {
        try {
            SimulatedMac sim(c.scene);
            ADD_FAILURE() << "accepted " << c.scene;
        } catch (const sim::SceneError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.scene;
        }
    }
}

// What the scene does later is checked when it loads: every ref, pid and
// window number its timeline, presses, person and launches name, and presses
// that would press each other for ever.
TEST(SimScene, WhatHappensLaterIsCheckedAtLoad) {
    // An app with a window holding a button "b" and a text "t".
    const std::string app =
        R"("apps": [{"pid": 1, "windows": [{"number": 10, "element": {"role": "AXWindow",
            "children": [{"ref": "b", "role": "AXButton", "actions": ["AXPress"], ONPRESS},
                         {"ref": "t", "role": "AXStaticText"}]}}]}])";
    auto scene = [&](const std::string& onPress, const std::string& rest) {
        std::string apps = app;
        apps.replace(apps.find("ONPRESS"), 7, "\"onPress\": [" + onPress + "]");
        return "{" + apps + (rest.empty() ? "" : ", " + rest) + "}";
    };
    const std::string button = "scene: $.apps[0].windows[0].element.children[0]";
    struct Case {
        std::string onPress, rest, message;
    };
    const Case cases[] = {
        {"", R"("timeline": [{"at": 1, "do": "press", "ref": "nope"}])",
         R"(scene: $.timeline[0].ref: no element with ref "nope")"},
        {"", R"("timeline": [{"at": 1, "do": "front", "pid": 9}])",
         "scene: $.timeline[0].pid: no app with this pid"},
        {"", R"("timeline": [{"at": 1, "do": "closeWindow", "number": 11}])",
         "scene: $.timeline[0].number: no window with this number"},
        {"", R"("timeline": [{"at": 1, "do": "openWindow", "pid": 1, "window": {"number": 10}}])",
         "scene: $.timeline[0].window.number: window number used twice"},
        {"", R"("timeline": [{"at": 1, "do": "openWindow", "pid": 1,
                 "window": {"number": 12, "element": {"ref": "t"}}}])",
         R"(scene: $.timeline[0].window.element.ref: the ref "t" is used twice)"},
        {"", R"("timeline": [{"at": 1, "do": "lock", "pid": 1}])",
         R"(scene: $.timeline[0]: unknown key "pid" for "lock")"},
        {"", R"("timeline": [{"at": 1, "do": "set", "ref": "t", "attribute": "AXTitle",
                 "value": {"element": "gone"}}])",
         R"(scene: $.timeline[0].value.element: no element with ref "gone")"},
        {R"({"do": "focus", "ref": "nope"})", "",
         button + R"(.onPress[0].ref: no element with ref "nope")"},
        {R"({"do": "press", "ref": "b", "after": 0.5})", "",
         button + R"(.onPress[0]: presses that press each other for ever: "b" -> "b")"},
        {R"({"do": "minimize", "number": 10, "after": -2})", "",
         button + ".onPress[0].after: expected seconds, 0 or more"},
        {"", R"("person": [{"afterKeyEvents": 1, "do": "move", "offset": [1]}])",
         "scene: $.person[0].offset: expected [x, y]"},
        {"", R"("installed": [{"bundleId": "x.y", "path": "/X.app",
                 "launch": {"app": {"pid": 2, "name": 7}}}])",
         "scene: $.installed[0].launch.app.name: expected a string"},
        {"", R"("installed": [{"bundleId": "x.y", "path": "/X.app",
                 "launch": {"app": {"pid": 2}, "windows": [{"number": 10}]}}])",
         "scene: $.installed[0].launch.windows[0].number: window number used twice"},
        // A window that opens later holds what later entries may name.
        {"", R"("timeline": [{"at": 1, "do": "openWindow", "pid": 1, "window": {"number": 12,
                   "element": {"ref": "late", "role": "AXWindow"}}},
                 {"at": 2, "do": "focus", "ref": "late"}, {"at": 3, "do": "closeWindow", "number": 12},
                 {"at": 4, "do": "remove", "ref": "elsewhere"}])",
         R"(scene: $.timeline[3].ref: no element with ref "elsewhere")"},
    };
    for (const auto& c : cases) {
        const std::string text = scene(c.onPress, c.rest);
        try {
            SimulatedMac sim(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const sim::SceneError& e) {
            EXPECT_EQ(e.what(), c.message) << text;
        }
    }
}

// Two buttons that press each other: refused at load, naming both.
TEST(SimScene, PressesThatPressEachOtherAreRefused) {
    const char* scene = R"({"apps": [{"pid": 1, "windows": [{"number": 10, "element": {
        "role": "AXWindow", "children": [
          {"ref": "ping", "role": "AXButton", "onPress": [{"do": "press", "ref": "pong"}]},
          {"ref": "pong", "role": "AXButton", "onPress": [{"do": "press", "ref": "ping"}]}]}}]}]})";
    try {
        SimulatedMac sim(scene);
        ADD_FAILURE() << "accepted";
    } catch (const sim::SceneError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "scene: $.apps[0].windows[0].element.children[1].onPress[0]: presses that press "
                  "each other for ever: \"ping\" -> \"pong\" -> \"ping\"");
    }
}

// Every scene the tests and the demo use loads under these checks, but those
// made to be refused (bad-*.json).
TEST(SimScene, EveryCommittedSceneLoads) {
    std::vector<std::filesystem::path> scenes;
    for (const char* folder : {"tests/scenes", "tests/transcripts/scenes"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(QH_SOURCE_DIR) / folder))
            if (entry.path().extension() == ".json" &&
                !entry.path().filename().string().starts_with("bad-"))
                scenes.push_back(entry.path());
    ASSERT_GT(scenes.size(), 5u);
    EXPECT_NO_THROW(SimulatedMac sim(SimulatedMac::demoScene()));
    for (const auto& path : scenes) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        try {
            SimulatedMac sim(text.str());
        } catch (const sim::SceneError& e) {
            ADD_FAILURE() << path << ": " << e.what();
        }
    }
}

// The whole scene that docs/scenes.md shows as its example loads.
TEST(SimScene, TheSceneFormatsExampleLoads) {
    std::ifstream file(std::filesystem::path(QH_SOURCE_DIR) / "docs" / "scenes.md");
    std::ostringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    const auto at = doc.find("```json\n{", doc.find("## A short example"));
    ASSERT_NE(at, std::string::npos);
    const auto start = at + 8;
    const std::string scene = doc.substr(start, doc.find("```", start) - start);
    try {
        SimulatedMac sim(scene);
    } catch (const sim::SceneError& e) {
        ADD_FAILURE() << "docs/scenes.md's example: " << e.what();
    }
}

// What the world no longer allows when an entry's time comes is skipped, and
// the desktop goes on: a window opened again while open, a chain of Returns
// that press a default button whose press types a Return.
TEST(SimScene, ARunningSceneSkipsWhatItCannotDo) {
    auto world = SimDesktop::of(R"({"apps": [{"pid": 1, "windows": [{"number": 10, "element": {
        "role": "AXWindow", "defaultButton": "ok", "children": [
          {"ref": "open", "role": "AXButton", "actions": ["AXPress"],
           "onPress": [{"do": "openWindow", "pid": 1, "window": {"number": 11,
                        "element": {"role": "AXWindow", "title": "Opened"}}}]},
          {"ref": "ok", "role": "AXButton", "actions": ["AXPress"],
           "onPress": [{"do": "key", "keyCode": 36}]}]}}]}]})");
    Element window = world.windows(1).at(0);
    Element open = world.children(window).at(0);
    Element ok = world.children(window).at(1);
    EXPECT_EQ(world.sim->AXUIElementPerformAction(ok, "AXPress"), mac::kAXErrorSuccess);
    // Each Return presses "ok" again, up to the bound on nested reactions.
    const auto events = world.sim->eventLog().size();
    EXPECT_GT(events, 10u);
    EXPECT_LT(events, 200u);

    EXPECT_EQ(world.sim->AXUIElementPerformAction(open, "AXPress"), mac::kAXErrorSuccess);
    EXPECT_EQ(world.sim->AXUIElementPerformAction(open, "AXPress"), mac::kAXErrorSuccess);
    EXPECT_EQ(world.windows(1).size(), 2u);
}

TEST(SimScene, TheDemoSceneLoadsAndListsItsWindows) {
    auto world = SimDesktop::of(SimulatedMac::demoScene());
    EXPECT_EQ(world.desktop->windows(410).size(), 1u);
    EXPECT_EQ(world.desktop->apps().size(), 9u);
    EXPECT_EQ(world.desktop->displays().size(), 2u);
}

// Counts attribute reads by attribute name, which the simulation counts only
// by call.
class AttributeCountingSim : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    mac::Answer<mac::Value> AXUIElementCopyAttributeValue(const Element& element,
                                                          const std::string& attribute) override {
        {
            std::lock_guard guard(countLock);
            ++reads[attribute];
        }
        return SimulatedMac::AXUIElementCopyAttributeValue(element, attribute);
    }
    mac::Answer<bool> AXUIElementIsAttributeSettable(const Element& element,
                                                     const std::string& attribute) override {
        {
            std::lock_guard guard(countLock);
            ++reads["settable " + attribute];
        }
        return SimulatedMac::AXUIElementIsAttributeSettable(element, attribute);
    }
    std::map<std::string, int> take() {
        std::lock_guard guard(countLock);
        return std::exchange(reads, {});
    }

  private:
    std::mutex countLock;  // guards reads: listings read apps on several threads
    std::map<std::string, int> reads;
};

int nodes(const Json& element) {
    int n = 1;
    for (const auto& child : element.value("children", Json::array())) n += nodes(child);
    return n;
}

int rawNodes(const RawNode& node) {
    int n = 1;
    for (const auto& child : node.children) n += rawNodes(*child);
    return n;
}

// Not a limit, a figure: what one observe of the demo scene's largest window
// costs in messages to the app, per node, by call and by attribute.
TEST(SimMeasure, MessagesPerNodeOfOneObserve) {
    auto world = SimDesktop::of<AttributeCountingSim>(SimulatedMac::demoScene());
    auto& sim = static_cast<AttributeCountingSim&>(*world.sim);
    static const CommitClassifier classifier(Lexicon::embedded());
    auto dispatcher = Dispatcher::create(
        world.desktop, classifier, [] { return Clock::now(); }, [](const Json&) {});

    std::string largest;
    int most = 0;
    for (const auto& window : world.desktop->windows(std::nullopt)) {
        RawSnapshot snapshot = world.desktop->snapshot(window.windowId, 200, 20000);
        int n = rawNodes(*snapshot.root);
        if (n > most) {
            most = n;
            largest = window.windowId;
        }
    }
    ASSERT_FALSE(largest.empty());

    sim.resetMessageCounts();
    sim.take();
    world.desktop->inventory().findWindow(largest);
    const std::uint64_t finding = sim.messageCount();

    sim.resetMessageCounts();
    sim.take();
    Json answer = dispatcher->handle(
        Json{{"id", "m"}, {"op", "observe"}, {"args", {{"windowId", largest}}}}.dump());
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const int count = nodes(answer["result"]["root"]);
    ASSERT_EQ(count, most);
    const auto calls = sim.messageCounts();
    const auto attributes = sim.take();
    const std::uint64_t total = sim.messageCount();

    auto perNode = [&](double n) { return n / count; };
    std::printf(
        "[ measured ] observe %s: %d nodes, %llu messages, %.2f per node "
        "(%llu of them finding the window; %.2f per node without)\n",
        largest.c_str(), count, static_cast<unsigned long long>(total), perNode(total),
        static_cast<unsigned long long>(finding), perNode(total - finding));
    for (const auto& [call, n] : calls)
        std::printf("[ measured ]   %-32s %4llu  %.2f per node\n", call.c_str(),
                    static_cast<unsigned long long>(n), perNode(n));
    for (const auto& [attribute, n] : attributes)
        std::printf("[ measured ]     %-30s %4d  %.2f per node\n", attribute.c_str(), n,
                    perNode(n));
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace quill::testing
