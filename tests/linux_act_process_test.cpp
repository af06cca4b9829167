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

// The GTK3 fixture under the helper, its Name field focused by a focus step.
class FixtureSteps {
  public:
    explicit FixtureSteps(const std::string& title)
        : app({fixtureApp("gtk3_fixture.py"), "--title", title}) {
        if (!app.waitForLine("ready") || !app.waitReady(title)) return;
        broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
        const Json windows = broker.windowsOf(app.processId());
        if (windows.size() != 1) return;
        windowId = windows[0]["windowId"];
        const Json observation = observe();
        const Json name = nodeNamed(observation, "Name");
        if (name.is_null()) return;
        const Json focused =
            broker.act(observation, {{"type", "focus"}, {"elementId", name["id"]}});
        ready = focused["status"] == "executed";
        EXPECT_EQ(focused["status"], "executed") << focused.dump();
    }

    Json observe() { return broker.result("observe", {{"windowId", windowId}}); }

    DesktopApp app;
    Broker broker;
    std::string windowId;
    bool ready = false;
};

// Runs fake-person once with these arguments.
int person(const std::string& arguments) {
    return std::system((std::string(QH_FAKE_PERSON) + " " + arguments + " >/dev/null").c_str());
}

TEST(LinuxDesktopActs, TypesAsciiAccentsCjkAndEmoji) {
    QH_NEED_DESKTOP();
    FixtureSteps steps("Quillmere Acts Typing");
    ASSERT_TRUE(steps.ready);
    const std::string text = "Hi, Ana! àéîõü 中文 😀 👩‍💻";
    const Json typed = steps.broker.act(steps.observe(), {{"type", "type_text"}, {"text", text}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_EQ(typed["method"], "input");
    EXPECT_TRUE(steps.app.waitForLine("typed Name " + text));
    // A named key with a modifier: ctrl+a then BackSpace empties the field.
    EXPECT_EQ(steps.broker.act(steps.observe(),
                               {{"type", "key"}, {"key", "a"}, {"modifiers", {"ctrl"}}})["status"],
              "executed");
    EXPECT_EQ(steps.broker.act(steps.observe(), {{"type", "key"}, {"key", "backspace"}})["status"],
              "executed");
    EXPECT_TRUE(steps.app.waitForLine("typed Name "));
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
        const std::size_t length = 600;
        std::thread takeover([&] {
            // Once the typing is under way (600 characters take some seconds).
            std::this_thread::sleep_for(500ms);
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

}  // namespace
}  // namespace quill::testing
