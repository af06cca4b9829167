// Keys go only where the step planned them, judged when each run of keys is
// sent: build/quillmere-helper under scripts/with-desktop, typing into GTK3
// windows that move the focus, hand it to a password field, reach a button
// with a Tab or a Return, or cover a label with a button
// (tests/apps/gtk3_traps.py). Each case
// asserts on what the app received, as it logs it. Every case skips when
// there is no desktop.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop_apps.h"
#include "linux_broker.h"
#include "logging_fixture.h"

namespace quill::testing {
namespace {

// One scene of the fixture under the helper, with the lease taken.
class Trap : public LoggingFixture {
  public:
    Trap(const std::string& scene, const std::string& title)
        : LoggingFixture({fixtureApp("gtk3_traps.py"), "--scene", scene, "--title", title}, title) {
    }
};

// The app moves the focus while the keys go: to a password field of the same
// window once the field typed into is gone, or to a login window that comes
// forward. Typing stops, and the password field receives nothing.
TEST(LinuxDesktopTrust, TypingStopsWhereTheAppMovesTheFocus) {
    QH_NEED_DESKTOP();
    struct Case {
        const char* scene;
        std::string text;
        const char* focusLine;  // the app logs it when it has moved the focus
        const char* secret;     // what the password field logs when it receives keys
    };
    const Case cases[] = {
        {"removing", "1234\n" + std::string(300, 'z'), "focus PIN", "typed PIN"},
        {"login", std::string(300, 'y') + "\n", "focus Password", "typed Password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Trap trap(c.scene, std::string("Quillmere Trust ") + c.scene);
        ASSERT_TRUE(trap.ready);
        // A Return may submit: the step is cleared for what it cannot name.
        const Json typed = trap.broker.actWhenSettled(
            trap.windowId, {{"type", "type_text"}, {"text", c.text}}, {"unknown"});
        EXPECT_EQ(typed["status"], "interrupted") << typed.dump();
        // Read without throwing: an answer without an error still shows what the app received.
        const Json error = typed.value("error", Json::object());
        EXPECT_TRUE(error.value("code", "") == "focus_moved" ||
                    error.value("code", "") == "secure_field")
            << typed.dump();
        EXPECT_LT(error.value("details", Json::object()).value("sent", 0), int(c.text.size()));
        ASSERT_TRUE(trap.app.waitForLine(c.focusLine));
        const auto lines = trap.received();
        EXPECT_FALSE(anyLineStarts(lines, c.secret)) << joinedLines(lines);
    }
}

// A Tab or a Return that reaches a button is a press of that button, judged
// when the key is sent: "Post comment" is the default button a Return in the
// Author entry presses, "Delete all" the button two Tabs reach. Uncleared,
// the step stops before the key and the app presses nothing.
TEST(LinuxDesktopTrust, AKeyThatWouldPressAButtonIsJudgedAsThatPress) {
    QH_NEED_DESKTOP();
    struct Case {
        const char* what;
        Json action;
        bool focusAuthor;    // a focus step puts the focus in Author first
        const char* before;  // what the app received before the stop, if anything
    };
    const Case cases[] = {
        {"Tab to the author, Return to the default button",
         {{"type", "type_text"}, {"text", "Nice post\tAna\n"}},
         false,
         "typed Author 'Ana'"},
        {"two Tabs to Delete all, space",
         {{"type", "type_text"}, {"text", "x\t\t "}},
         false,
         "typed Comment 'x'"},
        {"the key \\r in the entry", {{"type", "key"}, {"key", "\r"}}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trap trap("comment", "Quillmere Trust Comment");
        ASSERT_TRUE(trap.ready);
        if (c.focusAuthor) {
            const Json window = trap.broker.settled(trap.windowId);
            const Json author = nodeNamed(window, "Author");
            ASSERT_FALSE(author.is_null());
            ASSERT_EQ(
                trap.broker.act(window, {{"type", "focus"}, {"elementId", author["id"]}})["status"],
                "executed");
        }
        const Json answer = trap.broker.actWhenSettled(trap.windowId, c.action);
        EXPECT_EQ(answer["error"]["code"], "commit_not_cleared") << answer.dump();
        EXPECT_NE(answer["status"], "executed");
        const auto lines = trap.received();
        if (c.before) {
            EXPECT_TRUE(anyLineStarts(lines, c.before)) << joinedLines(lines);
        }
        EXPECT_FALSE(anyLineStarts(lines, "pressed")) << joinedLines(lines);
        EXPECT_FALSE(anyLineStarts(lines, "activated")) << joinedLines(lines);

        // Cleared for what it presses, the same key presses it.
        if (!c.focusAuthor) continue;
        const std::string kind = answer["error"]["details"].value("kind", "");
        ASSERT_FALSE(kind.empty()) << answer.dump();
        const Json cleared = trap.broker.actWhenSettled(trap.windowId, c.action, {kind});
        EXPECT_EQ(cleared["status"], "executed") << cleared.dump();
        EXPECT_TRUE(trap.app.waitForLine("pressed Post comment"));
    }
}

// A click is judged by what is at its point when it is sent: a label that a
// "Pay now" button covers is not clicked by its element, and a click by
// point presses what it lands on, judged as that press.
TEST(LinuxDesktopTrust, AClickIsJudgedByWhatIsAtItsPoint) {
    QH_NEED_DESKTOP();
    Trap trap("covered", "Quillmere Trust Covered");
    ASSERT_TRUE(trap.ready);
    const Json window = trap.broker.settled(trap.windowId);
    const Json frame = trap.broker.windowsOf(trap.app.processId())[0]["frame"];
    // The middle of the element, as a point in the window.
    auto middleOf = [&](const char* name) {
        const Json node = nodeNamed(window, name);
        EXPECT_FALSE(node.is_null()) << name;
        if (node.is_null()) return Json{{"x", 0}, {"y", 0}};
        const Json& f = node["frame"];
        return Json{
            {"x", f["x"].get<double>() + f["width"].get<double>() / 2 - frame["x"].get<double>()},
            {"y", f["y"].get<double>() + f["height"].get<double>() / 2 - frame["y"].get<double>()}};
    };

    const Json terms = nodeNamed(window, "Terms of service");
    ASSERT_FALSE(terms.is_null());
    const Json onLabel =
        trap.broker.act(window, {{"type", "click"}, {"elementId", terms["id"]}}, {"unknown"});
    EXPECT_EQ(onLabel["status"], "refused") << onLabel.dump();
    EXPECT_EQ(onLabel["error"]["code"], "target_moved");
    auto lines = trap.received();
    EXPECT_FALSE(anyLineStarts(lines, "pressed")) << joinedLines(lines);

    struct Case {
        const char* what;
        const char* at;
        Json cleared;
        const char* refusedWith;  // nothing when the click goes
        const char* line;         // what the app logs of the click
    };
    const Case cases[] = {
        {"Delete all, uncleared", "Delete all", {"unknown"}, "commit_not_cleared", nullptr},
        {"Delete all, cleared", "Delete all", {"unknown", "delete"}, nullptr, "pressed Delete all"},
        {"into the Search field", "Search", {"unknown"}, nullptr, "clicked Search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json answer = trap.broker.actWhenSettled(
            trap.windowId, {{"type", "click"}, {"point", middleOf(c.at)}}, c.cleared);
        if (c.refusedWith) {
            EXPECT_EQ(answer["status"], "refused") << answer.dump();
            EXPECT_EQ(answer["error"]["code"], c.refusedWith);
            lines = trap.received();
            EXPECT_FALSE(anyLineStarts(lines, "pressed")) << joinedLines(lines);
        } else {
            EXPECT_EQ(answer["status"], "executed") << answer.dump();
            EXPECT_TRUE(trap.app.waitForLine(c.line));
        }
    }
}

}  // namespace
}  // namespace quill::testing
