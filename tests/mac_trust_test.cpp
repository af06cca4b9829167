// A step's keys, presses and clicks judged by what receives them when they
// are sent, on a form that changes mid-step (tests/scenes/hostile-form.json).
// Each row adds the app's reactions to the helper's input and asserts on the
// simulated desktop itself: which element each key reached, and which button
// was pressed (each marks the window's title).
//
//   form "New comment" (default button: post)
//     comment (text area)  author "Name"  delete "Delete all"  password
//     notes  total "Total" under pay "Pay now"  post "Post comment"
#include <gtest/gtest.h>

#include <set>

#include "mac_step.h"

namespace quill::testing {
namespace {

struct Form {
    SimDesktop world;

    explicit Form(const Json& reactions, MacLimits limits = shortLimits()) {
        Json scene = Json::parse(readScene("hostile-form.json"));
        scene["reactions"] = reactions;
        world = SimDesktop::of(scene.dump(), limits);
    }

    // The helper's key presses that reached the element with this ref.
    int keysInto(const std::string& ref) const {
        int n = 0;
        for (const auto& e : world.sim->eventLog())
            if (e.type == mac::kCGEventKeyDown && !e.fromPerson && e.target == ref) ++n;
        return n;
    }
    int presses() const {
        int n = 0;
        for (const auto& e : world.sim->eventLog())
            if (e.type == mac::kCGEventLeftMouseDown) ++n;
        return n;
    }
    // "New comment" until a button marks it.
    std::string title() const { return world.desktop->snapshot("w950", 40, 1500).root->name; }
};

// Refuses pressing these names and lets every other control be pressed.
MayPress refusing(std::set<std::string> names) {
    return [names](const std::string&, const std::string& name) -> std::optional<HelperError> {
        if (!names.count(name)) return std::nullopt;
        return HelperError(ErrorCode::commitNotCleared, "not cleared: " + name,
                           ResultStatus::refused);
    };
}

MayPress allowing() {
    return [](const std::string&, const std::string&) { return std::nullopt; };
}

const std::set<std::string> commits{"Post comment", "Delete all", "Pay now"};

// Rule: keys go only where the step started typing. Every change lands
// right after the helper's fourth key into Name.
TEST(MacKeysGoWherePlanned, WhenTheFocusMovesMidTyping) {
    struct Case {
        const char* name;
        Json reactions;
        Json expected;  // code, status, and details of the error; or the status
        std::vector<std::string> untouched;  // refs that must receive no key
        int intoName;                        // keys that reached Name in all
    };
    auto after4 = [](Json change) {
        change["afterKeyEvents"] = 4;
        change["into"] = "author";
        return change;
    };
    auto stopped = [](const char* code, int sent) {
        return Json{{"code", code}, {"status", "interrupted"}, {"sent", sent}};
    };
    const Json dialog = {{"number", 951},
                         {"element",
                          {{"role", "AXWindow"},
                           {"subrole", "AXDialog"},
                           {"frame", {200, 200, 300, 100}},
                           {"children",
                            {{{"ref", "dialogField"},
                              {"role", "AXTextField"},
                              {"value", ""},
                              {"frame", {210, 230, 200, 22}},
                              {"settable", {"AXValue", "AXFocused"}}}}}}}};
    const Json completions = {{"number", 952},
                              {"element",
                               {{"role", "AXWindow"},
                                {"subrole", "AXUnknown"},
                                {"frame", {110, 232, 400, 80}},
                                {"children",
                                 {{{"ref", "suggestion"},
                                   {"role", "AXStaticText"},
                                   {"value", "abcdef"},
                                   {"frame", {110, 232, 400, 20}}}}}}}};
    const Case cases[] = {
        {"the app moves the focus to another field",
         {after4({{"do", "focus"}, {"ref", "notes"}})},
         stopped("focus_moved", 4),
         {"notes", "comment"},
         4},
        {"the app moves the focus into the password field",
         {after4({{"do", "focus"}, {"ref", "password"}})},
         stopped("secure_field", 4),
         {"password"},
         4},
        {"the field itself becomes a password field",
         {after4({{"do", "set"},
                  {"ref", "author"},
                  {"attribute", "AXSubrole"},
                  {"value", "AXSecureTextField"}})},
         stopped("secure_field", 4),
         {},
         4},
        {"a dialog of the same app takes the focus",
         {after4({{"do", "openWindow"}, {"pid", 100}, {"window", dialog}}),
          after4({{"do", "focus"}, {"ref", "dialogField"}})},
         stopped("focus_moved", 4),
         {"dialogField"},
         4},
        {"the system's password prompt takes the keyboard",
         {after4({{"do", "front"}, {"pid", 300}}), after4({{"do", "secureInput"}, {"on", true}})},
         stopped("secure_field", 4),
         {"prompt"},
         4},
        {"a terminal comes to the front",
         {after4({{"do", "front"}, {"pid", 200}})},
         stopped("focus_moved", 4),
         {"shell"},
         4},
        {"the app stops answering",
         {after4({{"do", "hang"}, {"pid", 100}})},
         stopped("secure_field", 4),
         {},
         4},
        // A completion list is a window of its own, but the field keeps the
        // focus while it shows: typing goes on.
        {"the app shows its own completion list",
         {after4({{"do", "openWindow"}, {"pid", 100}, {"window", completions}, {"focus", false}})},
         {{"status", "executed"}},
         {"suggestion"},
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(c.reactions);
        Json result =
            performIn(*form.world.desktop, "w950",
                      {{"type", "type_text"}, {"text", "abcdefghijkl"}, {"elementId", "Name"}},
                      never(), allowing());
        Json seen = {{"status", result["status"]}};
        if (result.contains("code")) {
            seen["code"] = result["code"];
            seen["sent"] = result["details"]["sent"];
            EXPECT_EQ(result["details"]["of"], 12);
        }
        EXPECT_EQ(seen, c.expected) << result.dump();
        for (const auto& ref : c.untouched) EXPECT_EQ(form.keysInto(ref), 0) << ref;
        EXPECT_EQ(form.keysInto("author"), c.intoName);
    }
}

// The focus moves after any key, not only at the end of a run of keys: the
// next key never goes.
TEST(MacKeysGoWherePlanned, NoKeyFollowsAFocusMove) {
    for (int after : {1, 2, 3, 5}) {
        SCOPED_TRACE(after);
        Form form(Json::array(
            {{{"afterKeyEvents", after}, {"into", "author"}, {"do", "focus"}, {"ref", "notes"}}}));
        Json result =
            performIn(*form.world.desktop, "w950",
                      {{"type", "type_text"}, {"text", "abcdefgh"}, {"elementId", "Name"}}, never(),
                      allowing());
        EXPECT_EQ(result["code"], "focus_moved") << result.dump();
        EXPECT_EQ(result["details"]["sent"], after);
        EXPECT_EQ(form.keysInto("notes"), 0);
    }
}

// A Return removes the field, and another field takes the focus 0.4 s
// later: typing stops at the Return, and nothing reaches the other field.
TEST(MacKeysGoWherePlanned, AReturnThatRemovesTheFieldStopsTyping) {
    Form form({{{"afterKeyEvents", 4}, {"into", "author"}, {"do", "remove"}, {"ref", "author"}},
               {{"afterKeyEvents", 4},
                {"into", "author"},
                {"after", 0.4},
                {"do", "focus"},
                {"ref", "notes"}}});
    Json result = performIn(*form.world.desktop, "w950",
                            {{"type", "type_text"}, {"text", "abc\ndefgh"}, {"elementId", "Name"}},
                            never(), allowing());
    EXPECT_EQ(result["code"], "focus_moved") << result.dump();
    EXPECT_EQ(result["status"], "interrupted");
    EXPECT_EQ(result["details"], (Json{{"sent", 4}, {"of", 9}}));
    EXPECT_EQ(form.keysInto("notes"), 0);
    EXPECT_EQ(form.keysInto("comment"), 0);
}

// A focused password field that will not say what it is, and a key step:
// nothing is sent.
TEST(MacKeysGoWherePlanned, AKeyIntoAFocusThatCannotBeReadIsRefused) {
    for (const char* fault : {"AXSubrole", "AXRole"}) {
        SCOPED_TRACE(fault);
        Json scene = Json::parse(readScene("hostile-form.json"));
        scene["system"] = {{"messagingTimeout", 0.05}};
        scene["apps"][0]["focusedElement"] = "password";
        Json& password = scene["apps"][0]["windows"][0]["element"]["children"][3];
        ASSERT_EQ(password["ref"], "password");
        password.erase("subrole");
        password["faults"] = {{fault, -25204}};
        auto world = SimDesktop::of(scene.dump(), shortLimits());
        Json refused =
            performIn(*world.desktop, "w950", {{"type", "key"}, {"key", "a"}}, never(), allowing());
        EXPECT_EQ(refused["code"], "secure_field");
        EXPECT_EQ(refused["status"], "refused");
        for (const auto& e : world.sim->eventLog())
            EXPECT_NE(e.type, mac::kCGEventKeyDown) << "a key was sent";
    }
}

// Rule: a key or click that would press a control is judged as that press
// when it is sent; what was not cleared is not pressed.
TEST(MacPressesJudgedWhenSent, KeysAndClicksThatWouldPressAControl) {
    struct Case {
        const char* name;
        Json action;
        Json expected;  // code, status and sent of the refusal
        int mouseDowns;
    };
    auto refused = [](const char* code) { return Json{{"code", code}, {"status", "refused"}}; };
    const Case cases[] = {
        {"a Tab leaves the text area and a Return presses the default button",
         {{"type", "type_text"}, {"text", "Nice post\tAna\n"}, {"elementId", "Comment"}},
         {{"code", "commit_not_cleared"}, {"status", "interrupted"}, {"sent", 13}},
         0},
        {"Tabs reach Delete all and a space presses it",
         {{"type", "type_text"}, {"text", "x\t\t "}, {"elementId", "Comment"}},
         {{"code", "commit_not_cleared"}, {"status", "interrupted"}, {"sent", 3}},
         0},
        {"a key \"\\r\" in a field presses the default button",
         {{"type", "key"}, {"key", "\r"}, {"elementId", "Name"}},
         refused("commit_not_cleared"),
         0},
        {"a key \"\\n\" the same",
         {{"type", "key"}, {"key", "\n"}, {"elementId", "Name"}},
         refused("commit_not_cleared"),
         0},
        {"Return in a field",
         {{"type", "key"}, {"key", "return"}, {"elementId", "Name"}},
         refused("commit_not_cleared"),
         0},
        {"space on a focused button",
         {{"type", "key"}, {"key", "space"}, {"elementId", "Delete all"}},
         refused("commit_not_cleared"),
         0},
        {"a click on a label that Pay now covers",
         {{"type", "click"}, {"elementId", "Total"}},
         refused("target_moved"),
         0},
        {"a click by point on Delete all",
         {{"type", "click"}, {"point", {{"x", 60}, {"y", 152}}}},
         refused("commit_not_cleared"),
         0},
        {"a click by point into a field presses nothing",
         {{"type", "click"}, {"point", {{"x", 60}, {"y", 210}}}},
         {{"status", "executed"}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form(Json::array());
        Json result = performIn(*form.world.desktop, "w950", c.action, never(), refusing(commits));
        Json seen = {{"status", result["status"]}};
        if (result.contains("code")) {
            seen["code"] = result["code"];
            if (result["status"] == "interrupted") seen["sent"] = result["details"]["sent"];
        }
        EXPECT_EQ(seen, c.expected) << result.dump();
        EXPECT_EQ(form.title(), "New comment") << "a control was pressed";
        EXPECT_EQ(form.presses(), c.mouseDowns);
    }
}

// The same keys when the presses are cleared: they go, and press.
TEST(MacPressesJudgedWhenSent, ClearedPressesGo) {
    Form form(Json::array());
    Json result =
        performIn(*form.world.desktop, "w950",
                  {{"type", "type_text"}, {"text", "Nice post\tAna\n"}, {"elementId", "Comment"}},
                  never(), allowing());
    EXPECT_EQ(result["status"], "executed") << result.dump();
    EXPECT_EQ(form.title(), "Posted");
}

}  // namespace
}  // namespace quill::testing
