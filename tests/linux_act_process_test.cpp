// Input steps of build/quillmere-helper on the private desktop of
// scripts/with-desktop, as a broker plans them: typing into the GTK3
// fixture, a person's key or mouse stopping a long typing part-way, and a
// keyboard held by another program refusing the keys. The fixture's own log
// proves what reached it. Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <thread>

#include "desktop_apps.h"
#include "linux_broker.h"

namespace quill::testing {
namespace {

// A fixture (GTK3 unless named) under the helper, its Name field focused by a
// focus step.
class FixtureSteps {
  public:
    explicit FixtureSteps(const std::string& title, const std::string& script = "gtk3_fixture.py",
                          bool focusName = true)
        : app({fixtureApp(script), "--title", title}) {
        if (!app.waitForLine("ready") || !app.waitReady(title)) return;
        broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
        const Json windows = broker.windowsOf(app.processId());
        if (windows.size() != 1) return;
        windowId = windows[0]["windowId"];
        const Json observation = observe();
        if (!focusName) {
            ready = true;
            return;
        }
        const Json name = nodeNamed(observation, "Name");
        if (name.is_null()) return;
        const Json focused =
            broker.act(observation, {{"type", "focus"}, {"elementId", name["id"]}});
        ready = focused["status"] == "executed";
        EXPECT_EQ(focused["status"], "executed") << focused.dump();
    }

    // What a step is planned on: the window once its tree has settled.
    Json observe() { return broker.settled(windowId); }

    // The first element, in walk order, of this name and not of this role.
    Json element(const std::string& name, const std::string& notRole = "statictext") {
        return first([&](const Json& node) {
            return node.value("name", "") == name && node["role"] != notRole;
        });
    }
    Json first(const std::function<bool(const Json&)>& wanted) {
        Json found;
        visit(observe()["root"], [&](const Json& node) {
            if (found.is_null() && wanted(node)) found = node;
        });
        return found;
    }

    DesktopApp app;
    Broker broker;
    std::string windowId;
    bool ready = false;
};

// Runs fake-person once with these arguments.
int person(const std::string& arguments) {
    return std::system((std::string(QH_FAKE_PERSON) + " " + arguments + " >/dev/null").c_str());
}

// Into a focused field the text goes in through its EditableText; a text
// with a line break is keys, so that Return does what it does.
TEST(LinuxDesktopActs, TypesAsciiAccentsCjkAndEmoji) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Typing");
    ASSERT_TRUE(steps.ready);
    const std::string text = "Hi, Ana! àéîõü 中文 😀 👩‍💻";
    struct Case {
        std::string typed;
        const char* method;
        const char* also;  // a further line the fixture logs, or none
    };
    const Case cases[] = {{text, "ax", nullptr}, {text + "\n", "input", "activated Name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Return in a field may submit: a person clears that ("unknown").
        const Json typed = steps.broker.act(
            steps.observe(), {{"type", "type_text"}, {"text", c.typed}}, {"unknown"});
        EXPECT_EQ(typed["status"], "executed") << typed.dump();
        EXPECT_EQ(typed["method"], c.method) << typed.dump();
        // Return acts at once, and the field's text is logged when typing
        // pauses: either may come first.
        std::vector<std::string> lines{"typed Name " + text};
        if (c.also) lines.emplace_back(c.also);
        EXPECT_TRUE(steps.app.waitForLines(lines));
        // A named key with a modifier: ctrl+a then BackSpace empties the field.
        EXPECT_EQ(
            steps.broker.act(steps.observe(),
                             {{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}})["status"],
            "executed");
        EXPECT_EQ(
            steps.broker.act(steps.observe(), {{"type", "key"}, {"key", "backspace"}})["status"],
            "executed");
        EXPECT_TRUE(steps.app.waitForLine("typed Name "));
    }
}

// A person's key, or their mouse, while a long text is typed: the step ends
// part-way, says how far it got, and the broker hears of it once.
TEST(LinuxDesktopActs, APersonsInputStopsALongTypingPartWay) {
    QH_NEED_DESKTOP();
    struct Case {
        const char* what;
        std::string person;
        const char* source;
    };
    const Case cases[] = {{"a key", "key Shift_L", "keyboard"},
                          {"a mouse move", "move 30 30", "mouse"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSteps steps(std::string("Quillmere Acts Person ") + c.source);
        ASSERT_TRUE(steps.ready);
        // Inserted text goes in at about 2,000 characters a second.
        const std::size_t length = 6000;
        std::thread takeover([&] {
            // Once the typing is under way: the field has taken its first
            // characters.
            EXPECT_TRUE(steps.app.waitForLineStarting("typed Name a"));
            EXPECT_EQ(person(c.person), 0);
        });
        const Json typed = steps.broker.act(
            steps.observe(), {{"type", "type_text"}, {"text", std::string(length, 'a')}});
        takeover.join();
        EXPECT_EQ(typed["status"], "interrupted") << typed.dump();
        EXPECT_EQ(typed["error"]["code"], "human_takeover");
        const Json details = typed["error"]["details"];
        EXPECT_EQ(details["of"], length);
        EXPECT_LT(details.value("sent", length), length);
        std::printf("[ measured ] %s: stopped after %d of %zu characters\n", c.what,
                    details.value("sent", -1), length);

        const Json status = steps.broker.result("status");
        EXPECT_EQ(status["humanInterrupted"], true);
        int reports = 0;
        for (const auto& event : steps.broker.events)
            if (event["event"] == "human_input") {
                ++reports;
                EXPECT_EQ(event["data"], (Json{{"leaseId", "L1"}, {"source", c.source}}));
            }
        EXPECT_EQ(reports, 1);
    }
}

// A password prompt holds the keyboard (XGrabKeyboard): keys would go to it.
TEST(LinuxDesktopActs, AHeldKeyboardRefusesKeysAndTyping) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Grab");
    ASSERT_TRUE(steps.ready);
    ::Display* prompt = XOpenDisplay(nullptr);
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(XGrabKeyboard(prompt, DefaultRootWindow(prompt), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime),
              GrabSuccess);
    XSync(prompt, False);
    for (const Json& action :
         {Json{{"type", "type_text"}, {"text", "secret"}}, Json{{"type", "key"}, {"key", "tab"}}}) {
        const Json refused = steps.broker.act(steps.observe(), action);
        EXPECT_EQ(refused["status"], "refused") << refused.dump();
        EXPECT_EQ(refused["error"]["code"], "secure_field");
    }
    XUngrabKeyboard(prompt, CurrentTime);
    XCloseDisplay(prompt);
    // Let go, typing works again and nothing was typed before.
    const Json typed = steps.broker.act(steps.observe(), {{"type", "type_text"}, {"text", "ok"}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_TRUE(steps.app.waitForLine("typed Name ok"));
}

// set_value through EditableText, read back, in GTK3 and GTK4.
TEST(LinuxDesktopActs, SetsAFieldsValueAndReadsItBack) {
    QH_NEED_DESKTOP();
    for (const char* script : {"gtk3_fixture.py", "gtk4_fixture.py"}) {
        SCOPED_TRACE(script);
        FixtureSteps steps(std::string("Quillmere Acts Value ") + script, script, false);
        ASSERT_TRUE(steps.ready);
        const Json email = steps.element("Email");
        ASSERT_FALSE(email.is_null());
        const Json set = steps.broker.act(
            steps.observe(),
            {{"type", "set_value"}, {"elementId", email["id"]}, {"value", "ana@example.com"}});
        EXPECT_EQ(set["status"], "executed") << set.dump();
        EXPECT_EQ(set["method"], "ax");
        EXPECT_EQ(set["readback"], (Json{{"matches", true}, {"value", "ana@example.com"}}));
        EXPECT_TRUE(steps.app.waitForLine("typed Email ana@example.com"));
    }
}

// Choosing from a GTK3 combo box goes through its own selection, never its
// inner menu's, which would leave the window deaf to the keyboard.
TEST(LinuxDesktopActs, ChoosesFromAComboAndTheKeyboardStillWorks) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Combo");
    ASSERT_TRUE(steps.ready);
    // The fixture's one combo box.
    const Json colour = steps.first([](const Json& node) { return node["role"] == "popupbutton"; });
    ASSERT_FALSE(colour.is_null());
    const Json chosen = steps.broker.act(
        steps.observe(), {{"type", "select"}, {"elementId", colour["id"]}, {"value", "Blue"}});
    EXPECT_EQ(chosen["status"], "executed") << chosen.dump();
    EXPECT_TRUE(steps.app.waitForLine("selected Blue"));

    const Json name = steps.element("Name");
    EXPECT_EQ(
        steps.broker.act(steps.observe(), {{"type", "focus"}, {"elementId", name["id"]}})["status"],
        "executed");
    const Json typed = steps.broker.act(steps.observe(), {{"type", "type_text"}, {"text", "ok"}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_TRUE(steps.app.waitForLine("typed Name ok"));
}

// Another app's window kept above (_NET_WM_STATE_ABOVE) over the button: a
// click there would land on it, so the step is refused and nothing is pressed.
TEST(LinuxDesktopActs, AClickOnAPointAnotherWindowCoversIsRefused) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Below");
    ASSERT_TRUE(steps.ready);
    DesktopApp above({fixtureApp("gtk3_fixture.py"), "--title", "Quillmere Acts Above"});
    ASSERT_TRUE(above.waitForLine("ready"));
    ASSERT_TRUE(above.waitReady("Quillmere Acts Above"));
    const Json coverWindows = steps.broker.windowsOf(above.processId());
    ASSERT_EQ(coverWindows.size(), 1u);
    const Json ok = steps.element("OK");
    ASSERT_FALSE(ok.is_null());

    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window cover = std::stoul(coverWindows[0]["windowId"].get<std::string>().substr(1));
    const Json& frame = ok["frame"];
    // Its top-left corner a little above and left of the button's middle.
    XMoveWindow(d, cover, int(frame["x"].get<double>() + frame["width"].get<double>() / 2) - 40,
                int(frame["y"].get<double>() + frame["height"].get<double>() / 2) - 40);
    XEvent keepAbove{};
    keepAbove.xclient.type = ClientMessage;
    keepAbove.xclient.window = cover;
    keepAbove.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    keepAbove.xclient.format = 32;
    keepAbove.xclient.data.l[0] = 1;  // add
    keepAbove.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
    keepAbove.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &keepAbove);
    XSync(d, False);
    XCloseDisplay(d);

    Json clicked;
    eventually([&] {
        // Cleared, so that only the covering window stands in the way.
        clicked = steps.broker.act(steps.observe(), {{"type", "click"}, {"elementId", ok["id"]}},
                                   {"unknown"});
        return clicked["status"] == "refused";
    });
    EXPECT_EQ(clicked["status"], "refused") << clicked.dump();
    EXPECT_EQ(clicked["error"]["code"], "target_mismatch");
    EXPECT_EQ(clicked["error"]["message"], "another window covers that point");
    EXPECT_FALSE(steps.app.waitForLine("pressed OK", 1s));
}

// A press by the button's own action, and a menu item two levels down: the
// fixture's log proves each happened. GTK3 activates nested items without
// opening any menu on screen.
TEST(LinuxDesktopActs, PressesAButtonAndChoosesANestedMenuItem) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Menu", "gtk3_fixture.py", false);
    ASSERT_TRUE(steps.ready);
    const Json ok = steps.element("OK");
    ASSERT_FALSE(ok.is_null());
    const Json pressed = steps.broker.act(
        steps.observe(), {{"type", "press"}, {"elementId", ok["id"]}}, {"unknown"});
    EXPECT_EQ(pressed["status"], "executed") << pressed.dump();
    EXPECT_EQ(pressed["method"], "ax");
    EXPECT_TRUE(steps.app.waitForLine("pressed OK"));

    const Json chosen = steps.broker.act(
        steps.observe(), {{"type", "menu"}, {"menuPath", {"File", "Export", "PDF\u2026"}}},
        {"unknown"});
    EXPECT_EQ(chosen["status"], "executed") << chosen.dump();
    EXPECT_TRUE(steps.app.waitForLine("menu File/Export/PDF"));
    const Json missing = steps.broker.act(
        steps.observe(), {{"type", "menu"}, {"menuPath", {"File", "Export", "SVG"}}}, {"unknown"});
    EXPECT_EQ(missing["status"], "failed") << missing.dump();
    EXPECT_EQ(missing["error"]["message"], "no menu item File \u203a Export \u203a SVG");
}

}  // namespace
}  // namespace quill::testing
