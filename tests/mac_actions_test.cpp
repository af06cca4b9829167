// Element actions on the macOS layer: accessibility results as errors, every
// action type's outcome, value read-back, lists, bringing a window forward,
// secure keyboard entry and menu paths.
#include <gtest/gtest.h>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "mac/action_results.h"
#include "mac_step.h"
#include "offered_actions.h"

namespace quill::testing {
namespace {

// One app, Notes (pid 100), in front, with a Log text that every press writes to:
// w1 (AXWindow "Notes"
//      (AXStaticText "Log") (AXButton "Press") (AXButton "Confirm only" [AXConfirm])
//      (AXButton "Rejects" action:AXPress -25206) (AXButton "Hangs" action:AXPress -25204)
//      (AXTextField "Name" focused) (AXTextField "Other") (AXTextField "Trimmed" trims)
//      (AXStaticText "Label") (AXPopUpButton "Where" list after 0.05 s: Desktop, Downloads)
//      (AXRadioButton "Tab B" AXSelected settable) (AXRow "Row" [AXPress], no AXSelected))
// w2 (AXWindow "Export" (AXSheet (AXTextField "Save As" saveAsNameTextField)))
// and a menu bar: File › Export as PDF...
constexpr const char* notesScene = R"({
  "system": {"messagingTimeout": 0.05},
  "apps": [{"pid": 100, "bundleId": "com.example.Notes", "name": "Notes", "focusedElement": "name",
    "menuBar": {"role": "AXMenuBar", "children": [
      {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress"], "children": [
        {"role": "AXMenu", "children": [
          {"role": "AXMenuItem", "title": "Export as PDF...", "actions": ["AXPress"],
           "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Export"}]}]}]}]},
    "windows": [
      {"number": 1, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 0, 800, 600],
        "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"ref": "log", "role": "AXStaticText", "description": "Log", "value": "", "frame": [10, 560, 300, 20]},
        {"role": "AXButton", "title": "Press", "frame": [10, 10, 80, 24], "actions": ["AXPress"],
         "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Press"}]},
        {"role": "AXButton", "title": "Confirm only", "frame": [100, 10, 80, 24], "actions": ["AXConfirm"],
         "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Confirm only"}]},
        {"role": "AXButton", "title": "Rejects", "frame": [190, 10, 80, 24], "actions": ["AXPress"],
         "faults": {"action:AXPress": -25206},
         "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Rejects"}]},
        {"role": "AXButton", "title": "Hangs", "frame": [280, 10, 80, 24], "actions": ["AXPress"],
         "faults": {"action:AXPress": -25204}},
        {"ref": "name", "role": "AXTextField", "description": "Name", "value": "",
         "frame": [10, 50, 300, 22], "settable": ["AXValue", "AXFocused"]},
        {"role": "AXTextField", "description": "Other", "value": "",
         "frame": [10, 80, 300, 22], "settable": ["AXValue", "AXFocused"]},
        {"role": "AXTextField", "description": "Trimmed", "value": "", "normalize": "trim",
         "frame": [10, 110, 300, 22], "settable": ["AXValue"]},
        {"role": "AXStaticText", "description": "Label", "value": "Hello", "frame": [10, 140, 300, 22]},
        {"role": "AXPopUpButton", "description": "Where", "value": "Documents", "frame": [10, 170, 200, 22],
         "actions": ["AXPress", "AXCancel"], "listDelay": 0.05,
         "list": {"role": "AXMenu", "children": [
           {"role": "AXMenuItem", "title": "Desktop", "actions": ["AXPress"]},
           {"role": "AXMenuItem", "title": "Downloads", "actions": ["AXPress"]}]}},
        {"role": "AXRadioButton", "title": "Tab B", "selected": false, "frame": [10, 200, 80, 22],
         "settable": ["AXSelected"], "actions": ["AXPress"]},
        {"role": "AXRow", "description": "Row", "frame": [10, 230, 300, 22], "actions": ["AXPress"],
         "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Row"}]}]}},
      {"number": 2, "element": {"role": "AXWindow", "title": "Export", "frame": [900, 0, 600, 400],
        "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"role": "AXSheet", "frame": [950, 20, 500, 300], "children": [
          {"role": "AXTextField", "identifier": "saveAsNameTextField", "description": "Save As",
           "value": "Untitled", "frame": [1000, 60, 300, 22], "settable": ["AXValue", "AXFocused"]}]}]}}]}],
  "frontmost": 100})";

SimDesktop notes() {
    return SimDesktop::of(notesScene, shortLimits());
}

TEST(MacCheck, EachErrorClassBecomesItsError) {
    struct Case {
        mac::AXError code;
        Json expected;
    };
    auto rejected = [](const char* code) {
        return Json{{"code", "action_failed"},
                    {"message", std::string("press was rejected (AXError ") + code + ")"},
                    {"status", "failed"}};
    };
    auto failed = [](const char* code) {
        return Json{{"code", "action_failed"},
                    {"message", std::string("press failed (AXError ") + code + ")"},
                    {"status", "uncertain"}};
    };
    const Case cases[] = {
        {0, nullptr},
        {-25201, rejected("-25201")},
        {-25202, rejected("-25202")},
        {-25205, rejected("-25205")},
        {-25206, rejected("-25206")},
        {-25208, rejected("-25208")},
        {-25212, rejected("-25212")},
        {-25204,
         {{"code", "action_failed"},
          {"message", "press: the app did not answer in time"},
          {"status", "uncertain"}}},
        {-25200, failed("-25200")},
        {-25203, failed("-25203")},
        {-25207, failed("-25207")},
        {-25211, failed("-25211")},
        {-25213, failed("-25213")},
        {1, failed("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(errorOf([&] { mac::check(c.code, "press"); }), c.expected);
    }
}

TEST(MacPerform, EveryActionTypeGivesItsOutcome) {
    struct Case {
        const char* name;
        const char* window;
        Json action;
        std::function<bool()> shouldStop;
        Json expected;
        // Afterwards, the element with this name holds this value.
        const char* element;
        const char* value;
    };
    const Json executedAx = {{"method", "ax"}, {"status", "executed"}};
    const Json executedInput = {{"method", "input"}, {"status", "executed"}};
    auto matches = [](Json readback) {
        return Json{{"method", "ax"}, {"status", "executed"}, {"readback", readback}};
    };
    const Case cases[] = {
        {"press",
         "w1",
         {{"type", "press"}, {"elementId", "Press"}},
         never(),
         executedAx,
         "Log",
         "Press"},
        {"press without AXPress confirms",
         "w1",
         {{"type", "press"}, {"elementId", "Confirm only"}},
         never(),
         executedAx,
         "Log",
         "Confirm only"},
        {"press rejected",
         "w1",
         {{"type", "press"}, {"elementId", "Rejects"}},
         never(),
         {{"code", "action_failed"},
          {"message", "press was rejected (AXError -25206)"},
          {"status", "failed"}},
         "Log",
         ""},
        {"press unanswered",
         "w1",
         {{"type", "press"}, {"elementId", "Hangs"}},
         never(),
         {{"code", "action_failed"},
          {"message", "press: the app did not answer in time"},
          {"status", "uncertain"}},
         "Log",
         ""},
        {"focus an element",
         "w1",
         {{"type", "focus"}, {"elementId", "Other"}},
         never(),
         matches({{"matches", true}}),
         "Other",
         ""},
        {"focus the window",
         "w1",
         {{"type", "focus"}},
         never(),
         matches({{"matches", true}}),
         "Log",
         ""},
        {"select with a value",
         "w1",
         {{"type", "select"}, {"elementId", "Where"}, {"value", "Downloads"}},
         never(),
         matches({{"matches", true}, {"value", "Downloads"}}),
         "Where",
         "Downloads"},
        {"select by AXSelected",
         "w1",
         {{"type", "select"}, {"elementId", "Tab B"}},
         never(),
         matches({{"matches", true}}),
         "Log",
         ""},
        {"select by a press, no AXSelected",
         "w1",
         {{"type", "select"}, {"elementId", "Row"}},
         never(),
         matches({{"matches", true}}),
         "Log",
         "Row"},
        {"menu",
         "w1",
         {{"type", "menu"}, {"menuPath", {"File", "Export as PDF…"}}},
         never(),
         executedAx,
         "Log",
         "Export"},
        {"key", "w1", {{"type", "key"}, {"key", "a"}}, never(), executedInput, "Name", "a"},
        {"click an element",
         "w1",
         {{"type", "click"}, {"elementId", "Press"}},
         never(),
         executedInput,
         "Log",
         "Press"},
        {"click a point",
         "w1",
         {{"type", "click"}, {"point", {{"x", 400}, {"y", 400}}}},
         never(),
         executedInput,
         "Log",
         ""},
        {"click stopped before pressing",
         "w1",
         {{"type", "click"}, {"elementId", "Press"}},
         stopAfter(0),
         {{"method", "input"}, {"status", "interrupted"}, {"details", {{"sent", 0}}}},
         "Log",
         ""},
        {"scroll", "w1", {{"type", "scroll"}, {"dy", 2}}, never(), executedInput, "Log", ""},
        {"set_value",
         "w1",
         {{"type", "set_value"}, {"elementId", "Name"}, {"value", "Ana"}},
         never(),
         matches({{"matches", true}, {"value", "Ana"}}),
         "Name",
         "Ana"},
        {"file_dialog",
         "w2",
         {{"type", "file_dialog"}, {"fileName", "Report.pdf"}},
         never(),
         matches({{"matches", true}, {"value", "Report.pdf"}}),
         "Save As",
         "Report.pdf"},
        {"type_text",
         "w1",
         {{"type", "type_text"}, {"text", "hello"}},
         never(),
         executedInput,
         "Name",
         "hello"},
        {"type_text stopped",
         "w1",
         {{"type", "type_text"}, {"text", "abcdefghij"}},
         stopAfter(3),
         {{"method", "input"}, {"status", "interrupted"}, {"details", {{"sent", 3}, {"of", 10}}}},
         "Name",
         "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = notes();
        EXPECT_EQ(performIn(*world.desktop, c.window, c.action, c.shouldStop), c.expected);
        EXPECT_EQ(valueIn(*world.desktop, c.window, c.element), c.value);
    }
}

TEST(MacSetValue, ReadsTheValueBack) {
    struct Case {
        const char* element;
        std::string value;
        Json expected;
    };
    const std::string longText(5000, 'x');
    const Case cases[] = {
        {"Name", "Ana", {{"matches", true}, {"value", "Ana"}}},
        {"Trimmed", "  Ana  ", {{"matches", false}, {"value", "Ana"}}},
        // The read-back reports at most 4000 characters, but compares all.
        {"Name", longText, {{"matches", true}, {"value", longText.substr(0, 4000)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        auto world = notes();
        Json got = performIn(*world.desktop, "w1",
                             {{"type", "set_value"}, {"elementId", c.element}, {"value", c.value}});
        EXPECT_EQ(got, (Json{{"method", "ax"}, {"status", "executed"}, {"readback", c.expected}}));
    }
}

TEST(MacSetValue, AStaticTextIsRefusedWithNothingSent) {
    auto world = notes();
    Observation observation(world.desktop->snapshot("w1", 40, 1500), 1, false, false);
    Action action = actionOf({{"type", "set_value"}, {"elementId", "Label"}, {"value", "Bye"}});
    ActContext context{observation, named(observation.root(), "Label"), never()};
    world.sim->resetMessageCounts();
    EXPECT_EQ(outcomeOf([&] { return world.desktop->perform(action, context); }),
              (Json{{"code", "action_unsupported"},
                    {"message", "this element's value cannot be set"},
                    {"status", "refused"}}));
    EXPECT_EQ(world.sim->messageCounts().count("AXUIElementSetAttributeValue"), 0u);
    EXPECT_EQ(valueIn(*world.desktop, "w1", "Label"), "Hello");
}

TEST(MacSelect, ChoosesFromAListThatOpensLate) {
    auto world = notes();
    // The list shows 0.05 s after the press; the limit is 0.3 s.
    EXPECT_EQ(performIn(*world.desktop, "w1",
                        {{"type", "select"}, {"elementId", "Where"}, {"value", "Desktop"}}),
              (Json{{"method", "ax"},
                    {"status", "executed"},
                    {"readback", {{"matches", true}, {"value", "Desktop"}}}}));
}

TEST(MacSelect, AnItemThatNeverShowsClosesTheListAgain) {
    auto world = notes();
    EXPECT_EQ(performIn(*world.desktop, "w1",
                        {{"type", "select"}, {"elementId", "Where"}, {"value", "Nowhere"}}),
              (Json{{"code", "element_not_found"},
                    {"message", "no item named Nowhere in the list"},
                    {"status", "failed"}}));
    RawSnapshot after = world.desktop->snapshot("w1", 40, 1500);
    const RawNode* where = named(*after.root, "Where");
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->children.empty()) << "the list is still open";
    EXPECT_EQ(where->value, "Documents");
}

TEST(MacSelect, WithoutAValueAnElementWithoutSelectedMatches) {
    auto world = notes();
    RawSnapshot snapshot = world.desktop->snapshot("w1", 40, 1500);
    const RawNode* row = named(*snapshot.root, "Row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(outcomeOf([&] {
                  return world.desktop->elementActions().select(elementOf(*row), std::nullopt);
              }),
              (Json{{"method", "ax"}, {"status", "executed"}, {"readback", {{"matches", true}}}}));
}

// Notes (100) is in front. Stuck (200) cannot be brought forward: its
// activation is prohibited and its application element refuses "AXFrontmost".
// Split (300) comes forward, but its w31 refuses "AXMain" and "AXRaise", so
// w32 keeps the focus. Sheeted (400) is in front of nothing, and its focused
// window is the sheet of w41.
constexpr const char* frontScene = R"({
  "apps": [
    {"pid": 100, "name": "Notes", "windows": [
      {"number": 1, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 0, 400, 300]}}]},
    {"pid": 200, "name": "Stuck", "policy": "prohibited", "faults": {"set:AXFrontmost": -25205},
     "focusedElement": "stuck-field", "windows": [
      {"number": 21, "element": {"role": "AXWindow", "title": "Stuck", "frame": [500, 0, 400, 300],
        "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
          {"ref": "stuck-field", "role": "AXTextField", "value": "", "frame": [510, 10, 200, 22],
           "settable": ["AXValue", "AXFocused"]}]}}]},
    {"pid": 300, "name": "Split", "focusedWindow": "w32", "windows": [
      {"number": 31, "element": {"role": "AXWindow", "title": "One", "frame": [0, 400, 400, 300],
        "faults": {"set:AXMain": -25205, "action:AXRaise": -25206}}},
      {"number": 32, "element": {"ref": "w32", "role": "AXWindow", "title": "Two",
        "frame": [500, 400, 400, 300]}}]},
    {"pid": 400, "name": "Sheeted", "focusedWindow": "sheet", "windows": [
      {"number": 41, "element": {"role": "AXWindow", "title": "Doc", "frame": [0, 800, 400, 300],
        "children": [{"ref": "sheet", "role": "AXSheet", "frame": [50, 820, 300, 200]}]}}]}],
  "frontmost": 100})";

TEST(MacFront, AWindowThatCannotComeForwardIsRefused) {
    const Json notFront = {{"code", "target_not_frontmost"},
                           {"message", "the target window did not come to the front"},
                           {"status", "refused"}};
    for (const char* window : {"w21", "w31"}) {
        SCOPED_TRACE(window);
        auto world = SimDesktop::of(frontScene, shortLimits());
        EXPECT_EQ(performIn(*world.desktop, window, {{"type", "type_text"}, {"text", "abc"}}),
                  notFront);
        EXPECT_TRUE(world.sim->eventLog().empty());
    }
}

TEST(MacFront, AWindowShowingItsSheetIsInFront) {
    auto world = SimDesktop::of(frontScene, shortLimits());
    world.sim->apply({{"do", "front"}, {"pid", 400}});
    mac::FoundWindow window = world.desktop->inventory().findWindow("w41");
    EXPECT_TRUE(world.desktop->focus().isFrontmost(window));
    // Already in front: focusing the window changes nothing.
    world.sim->resetMessageCounts();
    EXPECT_EQ(performIn(*world.desktop, "w41", {{"type", "focus"}}),
              (Json{{"method", "ax"}, {"status", "executed"}, {"readback", {{"matches", true}}}}));
    EXPECT_EQ(world.sim->messageCounts().count("AXUIElementSetAttributeValue"), 0u);
    EXPECT_EQ(world.sim->messageCounts().count("AXUIElementPerformAction"), 0u);
}

TEST(MacSecureInput, KeysAndTypingAreRefusedAfterComingForward) {
    // Notes is in front; the target is Mail's window, behind it.
    constexpr const char* scene = R"({
      "system": {"secureInput": true},
      "apps": [
        {"pid": 100, "name": "Notes", "windows": [
          {"number": 1, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 0, 400, 300]}}]},
        {"pid": 410, "name": "Mail", "focusedElement": "to", "windows": [
          {"number": 4711, "element": {"role": "AXWindow", "title": "New Message",
            "frame": [0, 0, 800, 600], "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
              {"ref": "to", "role": "AXTextField", "description": "To", "value": "",
               "frame": [10, 10, 300, 22], "settable": ["AXValue", "AXFocused"]}]}}]}],
      "frontmost": 100})";
    const Json actions[] = {{{"type", "key"}, {"key", "a"}},
                            {{"type", "type_text"}, {"text", "ana"}}};
    for (const auto& action : actions) {
        SCOPED_TRACE(action.dump());
        auto world = SimDesktop::of(scene, shortLimits());
        EXPECT_EQ(
            performIn(*world.desktop, "w4711", action),
            (Json{{"code", "secure_field"},
                  {"message",
                   "secure keyboard entry is on: a password field somewhere has the keyboard"},
                  {"status", "refused"}}));
        EXPECT_TRUE(world.sim->eventLog().empty());
        EXPECT_EQ(valueIn(*world.desktop, "w4711", "To"), "");
        EXPECT_TRUE(
            world.desktop->focus().isFrontmost(world.desktop->inventory().findWindow("w4711")));
    }
}

// Editor (100) has a menu bar whose items write their names to the Log:
// (File (New) (Export as PDF...) (Revert To disabled) (Unreadable AXEnabled -25205)
//       (Broken action:AXPress -25206) (Export (PDF…)))
// Agent (200) has none.
constexpr const char* menuScene = R"({
  "apps": [
    {"pid": 100, "name": "Editor",
     "menuBar": {"role": "AXMenuBar", "children": [
       {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress"],
        "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "File"}],
        "children": [{"role": "AXMenu", "children": [
          {"role": "AXMenuItem", "title": "New", "actions": ["AXPress"],
           "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "New"}]},
          {"role": "AXMenuItem", "title": "Export as PDF...", "actions": ["AXPress"],
           "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Export as PDF"}]},
          {"role": "AXMenuItem", "title": "Revert To", "enabled": false, "actions": ["AXPress"],
           "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Revert To"}]},
          {"role": "AXMenuItem", "title": "Unreadable", "actions": ["AXPress"],
           "faults": {"AXEnabled": -25205},
           "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "Unreadable"}]},
          {"role": "AXMenuItem", "title": "Broken", "actions": ["AXPress"],
           "faults": {"action:AXPress": -25206}},
          {"role": "AXMenuItem", "title": "Export", "actions": ["AXPress"], "children": [
            {"role": "AXMenu", "children": [
              {"role": "AXMenuItem", "title": "PDF…", "actions": ["AXPress"],
               "onPress": [{"do": "set", "ref": "log", "attribute": "AXValue", "value": "PDF"}]}]}]}]}]}]},
     "windows": [
      {"number": 1, "element": {"role": "AXWindow", "title": "Doc", "frame": [0, 0, 400, 300],
        "children": [
          {"ref": "log", "role": "AXStaticText", "description": "Log", "value": "", "frame": [10, 10, 100, 20]},
          {"role": "AXPopUpButton", "description": "Format", "frame": [10, 40, 100, 20], "children": [
            {"role": "AXMenu", "children": [
              {"role": "AXMenuItem", "title": "Plain"},
              {"role": "AXButton", "title": "Fake"},
              {"role": "AXMenuItem", "title": "More", "children": [
                {"role": "AXMenu", "children": [
                  {"role": "AXMenuItem", "title": "Rich Text…"}]}]}]}]}]}}]},
    {"pid": 200, "name": "Agent", "policy": "accessory"}]})";

TEST(MacMenu, PathsByTheirTitles) {
    struct Case {
        mac::Pid pid;
        std::vector<std::string> path;
        Json expected;
        const char* pressed;
    };
    const Json executed = {{"method", "ax"}, {"status", "executed"}};
    auto failed = [](const char* code, const char* message, const char* status) {
        return Json{{"code", code}, {"message", message}, {"status", status}};
    };
    const Case cases[] = {
        {100, {"File", "Export as PDF…"}, executed, "Export as PDF"},
        {100, {"file", "export as pdf"}, executed, "Export as PDF"},
        {100, {"File"}, executed, "File"},
        {100, {"File", "Export", "PDF..."}, executed, "PDF"},
        {100, {"File", "Unreadable"}, executed, "Unreadable"},
        {100,
         {"File", "Nope"},
         failed("element_not_found", "no menu item File › Nope", "failed"),
         ""},
        {100, {"Nope", "New"}, failed("element_not_found", "no menu item Nope", "failed"), ""},
        {100,
         {"File", "Export", "Nope"},
         failed("element_not_found", "no menu item File › Export › Nope", "failed"),
         ""},
        {100,
         {"File", "Revert To"},
         failed("action_failed", "File › Revert To is disabled", "failed"),
         ""},
        {100,
         {"File", "Broken"},
         failed("action_failed", "menu File › Broken was rejected (AXError -25206)", "failed"),
         ""},
        {100, {}, failed("bad_request", "empty menu path", "refused"), ""},
        {200, {"File"}, failed("action_unsupported", "the app has no menu bar", "refused"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        auto world = SimDesktop::of(menuScene, shortLimits());
        EXPECT_EQ(outcomeOf([&] { return world.desktop->menus().menu(c.path, c.pid); }),
                  c.expected);
        EXPECT_EQ(valueIn(*world.desktop, "w1", "Log"), c.pressed);
    }
}

TEST(MacMenu, FindsListItemsByRoleAndTitle) {
    struct Case {
        const char* named;
        const char* found;  // its title, or "" for nothing
    };
    const Case cases[] = {
        {"Plain", "Plain"},
        {"rich text", "Rich Text…"},  // two levels under the pop-up's menu
        {"Fake", ""},                 // a button, not a menu item
        {"Missing", ""},
    };
    auto world = SimDesktop::of(menuScene, shortLimits());
    RawSnapshot snapshot = world.desktop->snapshot("w1", 40, 1500);
    const RawNode* format = named(*snapshot.root, "Format");
    ASSERT_NE(format, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        auto item = world.desktop->menus().findMenuItem(c.named, elementOf(*format));
        EXPECT_EQ(item ? mac::AX::string(*world.sim, *item, "AXTitle").value_or("?") : "", c.found);
    }
}

// Every element of the notes window, and a password field that the app lets
// be confirmed, focused and set, acted on through the whole act pipeline:
// nothing an element lists is refused for what it is, and the password
// field lists nothing.
TEST(MacOfferedActions, AnElementListsOnlyTheActionsAStepOnItCarriesOut) {
    Json scene = Json::parse(notesScene);
    scene["apps"][0]["windows"][0]["element"]["children"].push_back(
        {{"ref", "secret"},
         {"role", "AXTextField"},
         {"subrole", "AXSecureTextField"},
         {"description", "Password"},
         {"value", "not-a-real-secret"},
         {"frame", {10, 260, 300, 22}},
         {"settable", {"AXValue", "AXFocused"}},
         {"actions", {"AXConfirm"}}});
    auto world = SimDesktop::of(scene.dump(), shortLimits());
    static const CommitClassifier classifier(Lexicon::embedded());
    const TimePoint now = Wire::parseTime("2026-01-01T10:00:00.000Z").value();
    auto dispatcher = Dispatcher::create(
        world.desktop, classifier, [now] { return now; }, [](const Json&) {});
    RunOp run = [&](const std::string& op, const Json& args) {
        Json answer = dispatcher->handle(Json{{"id", "t"}, {"op", op}, {"args", args}}.dump());
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer.value("result", Json::object());
    };
    run("lease", {{"op", "acquire"}, {"leaseId", "L"}});

    const auto steps = actOnEveryElement(run, "w1", "L", "2026-01-01T10:00:30.000Z");
    expectOffersMatchSteps(steps);
    int onPassword = 0;
    for (const auto& step : steps) {
        if (step.element != "Password") continue;
        ++onPassword;
        EXPECT_FALSE(step.listed) << step.action;
        EXPECT_EQ(step.result["error"]["code"], "secure_field") << step.action;
    }
    EXPECT_EQ(onPassword, 4);
    run("lease", {{"op", "release"}, {"leaseId", "L"}});
}

}  // namespace
}  // namespace quill::testing
