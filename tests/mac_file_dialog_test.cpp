// File dialogs on the macOS layer: which panel is filled, the Go to Folder
// sequence as it reaches the desktop, the name field, and the step stopped
// between the chord and Return.
#include <gtest/gtest.h>

#include <atomic>

#include "mac_step.h"

namespace quill::testing {
namespace {

// TextEdit (100), with the focus in w1's name field:
// w1 (AXWindow "Report" (AXTextArea) (AXSheet goToFolder→Where
//      (AXTextField "Save As" saveAsNameTextField) (AXTextField "Search" search field)
//      (AXPopUpButton "Where")))
// w2 (AXWindow "Open" AXDialog goToFolder→Open Where
//      (AXTextField "Find" search field) (AXPopUpButton "Open Where"))
// w3 (AXWindow "Notes" (AXTextArea))
// w4 (AXWindow "Stuck" (AXSheet, its Go to Folder box never opens (AXTextField "Name 4")))
// A Go to Folder box opens 0.03 s after the chord, with the focus.
constexpr const char* panelScene = R"({
  "apps": [{"pid": 100, "bundleId": "com.apple.TextEdit", "name": "TextEdit",
    "focusedElement": "save-name", "windows": [
    {"number": 1, "element": {"role": "AXWindow", "title": "Report", "frame": [0, 0, 800, 600],
      "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"role": "AXTextArea", "description": "Document", "value": "", "frame": [0, 30, 800, 570],
         "settable": ["AXValue", "AXFocused"]},
        {"role": "AXSheet", "frame": [100, 20, 600, 300], "goToFolder": {"delay": 0.03, "shows": "where"},
         "children": [
          {"ref": "save-name", "role": "AXTextField", "identifier": "saveAsNameTextField",
           "description": "Save As", "value": "Untitled", "frame": [200, 40, 300, 22],
           "settable": ["AXValue", "AXFocused"]},
          {"role": "AXTextField", "subrole": "AXSearchField", "description": "Search", "value": "",
           "frame": [520, 40, 160, 22], "settable": ["AXValue", "AXFocused"]},
          {"ref": "where", "role": "AXPopUpButton", "description": "Where", "value": "Documents",
           "frame": [200, 70, 300, 22], "actions": ["AXPress"]}]}]}},
    {"number": 2, "element": {"role": "AXWindow", "subrole": "AXDialog", "title": "Open",
      "frame": [900, 0, 600, 400], "settable": ["AXMain"], "actions": ["AXRaise"],
      "goToFolder": {"delay": 0.03, "shows": "open-where"}, "children": [
        {"role": "AXTextField", "subrole": "AXSearchField", "description": "Find", "value": "",
         "frame": [1300, 10, 160, 22], "settable": ["AXValue", "AXFocused"]},
        {"ref": "open-where", "role": "AXPopUpButton", "description": "Open Where",
         "value": "Documents", "frame": [1000, 10, 200, 22], "actions": ["AXPress"]}]}},
    {"number": 3, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 700, 400, 300],
      "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"role": "AXTextArea", "description": "Note", "value": "", "frame": [0, 730, 400, 270]}]}},
    {"number": 4, "element": {"role": "AXWindow", "title": "Stuck", "frame": [900, 500, 600, 400],
      "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"role": "AXSheet", "frame": [950, 520, 500, 300], "goToFolder": {"never": true}, "children": [
          {"role": "AXTextField", "description": "Name 4", "value": "", "frame": [1000, 540, 300, 22],
           "settable": ["AXValue", "AXFocused"]}]}]}}]}]})";

const std::vector<std::string> chord = {"keyDown 5 +cmd +shift", "keyUp 5 +cmd +shift"};
const std::vector<std::string> chordAndReturn = {"keyDown 5 +cmd +shift", "keyUp 5 +cmd +shift",
                                                 "keyDown 36", "keyUp 36"};

TEST(MacFileDialog, FillsThePanelOfTheWindow) {
    struct Case {
        const char* name;
        std::function<void(Json& scene)> change;
        const char* window;
        Json action;
        std::function<bool()> shouldStop;
        Json expected;
        std::vector<std::string> events;
        // Afterwards, these elements of the window hold these values.
        std::vector<std::pair<std::string, std::string>> values;
    };
    const std::string folder = "/Users/ana/Desktop";
    auto same = [](Json&) {};
    auto dialog = [&](Json more) {
        Json action = {{"type", "file_dialog"}};
        action.update(more);
        return action;
    };
    auto failed = [](const char* code, const char* message, const char* status) {
        return Json{{"code", code}, {"message", message}, {"status", status}};
    };
    const Json folderDone = {
        {"method", "input"}, {"status", "executed"}, {"readback", {{"matches", true}}}};
    const Case cases[] = {
        {"a save sheet sent to a folder, its name field focused",
         same,
         "w1",
         dialog({{"directory", folder}}),
         never(),
         folderDone,
         chordAndReturn,
         {{"Where", folder}, {"Save As", "Untitled"}}},
        // The box is found as the first new text field, but a Return goes
        // wherever the focus is: not sent where that cannot be told.
        {"the box typed into, and not confirmed, when the focus cannot be read",
         [](Json& scene) {
             scene["apps"][0]["faults"] = {{"AXFocusedUIElement", -25205}};
         },
         "w1",
         dialog({{"directory", folder}}),
         never(),
         {{"code", "focus_moved"},
          {"message", "the Go to Folder box lost the focus; the folder was not confirmed"},
          {"status", "interrupted"},
          {"details", {{"sent", 1}}}},
         {"keyDown 5 +cmd +shift", "keyUp 5 +cmd +shift"},
         {{"Where", "Documents"}, {"Save As", "Untitled"}}},
        {"a save sheet given a folder and a name",
         same,
         "w1",
         dialog({{"directory", folder}, {"fileName", "Report.pdf"}}),
         never(),
         {{"method", "input"},
          {"status", "executed"},
          {"readback", {{"matches", true}, {"value", "Report.pdf"}}}},
         chordAndReturn,
         {{"Where", folder}, {"Save As", "Report.pdf"}}},
        {"a save sheet given only a name",
         same,
         "w1",
         dialog({{"fileName", "Report.pdf"}}),
         never(),
         {{"method", "ax"},
          {"status", "executed"},
          {"readback", {{"matches", true}, {"value", "Report.pdf"}}}},
         {},
         {{"Where", "Documents"}, {"Save As", "Report.pdf"}}},
        {"a name the field refuses",
         [](Json& scene) {
             scene["apps"][0]["windows"][0]["element"]["children"][1]["children"][0]["faults"] = {
                 {"set:AXValue", -25206}};
         },
         "w1",
         dialog({{"fileName", "Report.pdf"}}),
         never(),
         failed("action_failed", "type the file name was rejected (AXError -25206)", "failed"),
         {},
         {{"Save As", "Untitled"}}},
        {"an open panel is its own panel",
         same,
         "w2",
         dialog({{"directory", folder}}),
         never(),
         folderDone,
         chordAndReturn,
         {{"Open Where", folder}}},
        {"an open panel has no name box, only a search field",
         same,
         "w2",
         dialog({{"fileName", "Report.pdf"}}),
         never(),
         failed("element_not_found", "the panel has no file name box", "failed"),
         {},
         {{"Find", ""}}},
        {"a window without a panel",
         same,
         "w3",
         dialog({{"directory", folder}}),
         never(),
         failed("element_not_found", "the window shows no open or save panel", "failed"),
         {},
         {}},
        {"a box that never opens",
         same,
         "w4",
         dialog({{"directory", folder}, {"fileName", "Report.pdf"}}),
         never(),
         failed("action_failed", "the Go to Folder box did not open", "uncertain"),
         chord,
         {{"Name 4", ""}}},
        {"stopped before the chord",
         same,
         "w1",
         dialog({{"directory", folder}}),
         stopAfter(0),
         {{"method", "input"}, {"status", "interrupted"}, {"details", {{"sent", 0}}}},
         {},
         {{"Where", "Documents"}}},
        {"stopped before Return",
         same,
         "w1",
         dialog({{"directory", folder}, {"fileName", "Report.pdf"}}),
         stopAfter(1),
         {{"method", "input"}, {"status", "interrupted"}, {"details", {{"sent", 1}}}},
         chord,
         {{"Where", "Documents"}, {"Go to the folder:", folder}, {"Save As", "Untitled"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json scene = Json::parse(panelScene);
        c.change(scene);
        auto world = SimDesktop::of(scene.dump(), shortLimits());
        EXPECT_EQ(performIn(*world.desktop, c.window, c.action, c.shouldStop), c.expected);
        auto events = world.sim->eventLog();
        EXPECT_EQ(describe(events), c.events);
        for (const auto& e : events) EXPECT_EQ(e.userData, mac::Injector::marker);
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(valueIn(*world.desktop, c.window, name), value) << name;
    }
}

// The panel's Save or Open must never be pressed, and a password field never
// typed into or read: the windows below are the hostile or unlucky ones.
TEST(MacFileDialog, NeverTypesIntoOrConfirmsAnythingButThePathBox) {
    struct Case {
        const char* name;
        std::function<void(Json& scene)> change;
        Json action;
        Json expected;
        std::vector<std::string> events;
        std::vector<std::pair<std::string, std::string>> values;
    };
    auto sheetOf = [](Json& scene) -> Json& {
        return scene["apps"][0]["windows"][0]["element"]["children"][1];
    };
    auto noBox = [=](Json& scene) { sheetOf(scene)["goToFolder"] = {{"never", true}}; };
    const std::string folder = "/Users/ana/Desktop";
    const Json boxDidNotOpen = {{"code", "action_failed"},
                                {"message", "the Go to Folder box did not open"},
                                {"status", "uncertain"}};
    const Case cases[] = {
        {"the sheet's search field has the focus and no box opens",
         [&](Json& scene) {
             noBox(scene);
             sheetOf(scene)["children"][1]["ref"] = "search";
             scene["apps"][0]["focusedElement"] = "search";
         },
         {{"type", "file_dialog"}, {"directory", folder}, {"fileName", "Report.pdf"}},
         boxDidNotOpen,
         chord,
         {{"Search", ""}, {"Save As", "Untitled"}, {"Where", "Documents"}}},
        {"a field outside the sheet has the focus and no box opens",
         [&](Json& scene) {
             noBox(scene);
             scene["apps"][0]["windows"][0]["element"]["children"].push_back(
                 {{"ref", "subject"},
                  {"role", "AXTextField"},
                  {"description", "Subject"},
                  {"value", "Quarterly figures"},
                  {"frame", {0, 0, 300, 22}},
                  {"settable", {"AXValue", "AXFocused"}}});
             scene["apps"][0]["focusedElement"] = "subject";
         },
         {{"type", "file_dialog"}, {"directory", folder}},
         boxDidNotOpen,
         chord,
         {{"Subject", "Quarterly figures"}, {"Save As", "Untitled"}}},
        {"a password field is what appears after the chord",
         [&](Json& scene) {
             sheetOf(scene)["goToFolder"] = {{"delay", 0.01}, {"shows", "where"}, {"secure", true}};
         },
         {{"type", "file_dialog"}, {"directory", folder}},
         boxDidNotOpen,
         chord,
         {{"Save As", "Untitled"}}},
        {"a password field comes first in the sheet, the name field without its identifier",
         [&](Json& scene) {
             Json& sheet = sheetOf(scene);
             sheet["children"][0].erase("identifier");
             sheet["children"].insert(sheet["children"].begin(),
                                      Json{{"ref", "secret"},
                                           {"role", "AXTextField"},
                                           {"subrole", "AXSecureTextField"},
                                           {"description", "Password"},
                                           {"value", "hunter2"},
                                           {"settable", {"AXValue", "AXFocused"}}});
         },
         {{"type", "file_dialog"}, {"fileName", "Report.pdf"}},
         {{"method", "ax"},
          {"status", "executed"},
          {"readback", {{"matches", true}, {"value", "Report.pdf"}}}},
         {},
         {{"Save As", "Report.pdf"}}},
        {"no name box once the folder was confirmed",
         [&](Json& scene) {
             sheetOf(scene)["children"].erase(0);
             scene["apps"][0].erase("focusedElement");
         },
         {{"type", "file_dialog"}, {"directory", folder}, {"fileName", "Report.pdf"}},
         {{"code", "element_not_found"},
          {"message", "the panel has no file name box"},
          {"status", "uncertain"}},
         chordAndReturn,
         {{"Where", folder}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json scene = Json::parse(panelScene);
        c.change(scene);
        auto world = SimDesktop::of(scene.dump(), shortLimits());
        EXPECT_EQ(performIn(*world.desktop, "w1", c.action, never()), c.expected);
        EXPECT_EQ(describe(world.sim->eventLog()), c.events);
        for (const auto& [name, value] : c.values)
            EXPECT_EQ(valueIn(*world.desktop, "w1", name), value) << name;
        // A password field's value is never even asked for.
        for (const auto& read : world.sim->attributeReads())
            EXPECT_FALSE(read.ref == "secret" && read.attribute == "AXValue");
    }
}

// The sheet closes right after the folder was put into its box: a Return
// then goes to the window, whose default button is Send. It is not sent.
TEST(MacFileDialog, ASheetThatClosesBeforeReturnGetsNoReturn) {
    struct Case {
        const char* name;
        Json reactions;
    };
    const Json closes = {{"afterValueSets", 1}, {"do", "remove"}, {"ref", "sheet"}};
    const Case cases[] = {
        {"the focus goes with the sheet", {closes}},
        {"the window's field takes the focus",
         {closes, {{"afterValueSets", 1}, {"do", "focus"}, {"ref", "subject"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json scene = Json::parse(panelScene);
        Json& window = scene["apps"][0]["windows"][0]["element"];
        window["defaultButton"] = "send";
        window["children"][0]["ref"] = "document";
        window["children"][1]["ref"] = "sheet";
        window["children"].push_back({{"ref", "subject"},
                                      {"role", "AXTextField"},
                                      {"description", "Subject"},
                                      {"value", ""},
                                      {"frame", {0, 0, 300, 22}},
                                      {"settable", {"AXValue", "AXFocused"}}});
        window["children"].push_back({{"ref", "send"},
                                      {"role", "AXButton"},
                                      {"title", "Send"},
                                      {"frame", {700, 0, 60, 22}},
                                      {"actions", {"AXPress"}},
                                      {"onPress",
                                       {{{"do", "set"},
                                         {"ref", "document"},
                                         {"attribute", "AXValue"},
                                         {"value", "sent"}}}}});
        scene["reactions"] = c.reactions;
        auto world = SimDesktop::of(scene.dump(), shortLimits());
        Json outcome = performIn(*world.desktop, "w1",
                                 {{"type", "file_dialog"}, {"directory", "/Users/ana/Desktop"}});
        EXPECT_EQ(outcome["code"], "focus_moved") << outcome.dump();
        EXPECT_EQ(outcome["status"], "interrupted");
        EXPECT_EQ(describe(world.sim->eventLog()), chord);
        EXPECT_EQ(valueIn(*world.desktop, "w1", "Document"), "") << "Send was pressed";
        EXPECT_EQ(valueIn(*world.desktop, "w1", "Subject"), "");
    }
}

TEST(MacInterruption, APersonsInputAfterTheChordStopsBeforeReturn) {
    Json scene = Json::parse(panelScene);
    scene["person"] = {{{"afterKeyEvents", 1}, {"do", "modifier"}, {"flags", 0x20000}}};
    MacLimits limits = shortLimits();
    limits.pathSettle = 0.05;
    auto world = SimDesktop::of<WatchedMac>(scene.dump(), limits);
    auto personTookOver = std::make_shared<std::atomic<bool>>(false);
    world.desktop->startInputWatch(
        [personTookOver](const std::string&) { *personTookOver = true; });
    ASSERT_TRUE(static_cast<WatchedMac&>(*world.sim).waitForEnables(1));
    const std::string folder = "/Users/ana/Desktop";
    Json outcome = performIn(*world.desktop, "w1", {{"type", "file_dialog"}, {"directory", folder}},
                             [personTookOver] { return personTookOver->load(); });
    world.desktop->stopInputWatch();
    EXPECT_EQ(outcome,
              (Json{{"method", "input"}, {"status", "interrupted"}, {"details", {{"sent", 1}}}}));
    for (const auto& e : world.sim->eventLog())
        EXPECT_FALSE(e.type == mac::kCGEventKeyDown && e.keyCode == 36) << "Return was sent";
    EXPECT_EQ(valueIn(*world.desktop, "w1", "Go to the folder:"), folder);
    EXPECT_EQ(valueIn(*world.desktop, "w1", "Where"), "Documents");
}

}  // namespace
}  // namespace quill::testing
