// Synthetic input on X11 and the watch for a person's input. The rules
// (key names, which events are a person's) run anywhere; the rest runs on
// the private desktop of scripts/with-desktop against the GTK3 fixture,
// reading back what it logs, with tests/tools/fake-person as the person.
// Those cases skip when there is no desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"
#include "desktop_apps.h"
#include "linux/linux_desktop.h"
#include "linux/x11_input.h"
#include "linux/x11_input_watch.h"
#include "mac/key_codes.h"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quill::testing {
namespace {

using linux_desktop::InjectionDevices;
using linux_desktop::LinuxDesktop;
using linux_desktop::OwnInput;
using linux_desktop::RawInput;
using linux_desktop::X11Injector;
using linux_desktop::X11InputWatch;

// --- The rules, without a desktop.

TEST(X11KeyNames, AreTheNamesOfTheMacKeyTable) {
    std::vector<std::string_view> x11, mac;
    for (const auto& key : linux_desktop::x11KeyNames()) x11.push_back(key.name);
    for (const auto& key : mac::keyCodes()) mac.push_back(key.name);
    EXPECT_EQ(x11, mac);
    EXPECT_EQ(x11.size(), 67u);
    EXPECT_EQ(linux_desktop::x11KeySym("return"), 0xff0du);         // XK_Return
    EXPECT_EQ(linux_desktop::x11KeySym("enter"), 0xff8du);          // XK_KP_Enter
    EXPECT_EQ(linux_desktop::x11KeySym("delete"), 0xff08u);         // XK_BackSpace, as on a Mac
    EXPECT_EQ(linux_desktop::x11KeySym("forwarddelete"), 0xffffu);  // XK_Delete
    EXPECT_EQ(linux_desktop::x11KeySym("pagedown"), 0xff56u);
    EXPECT_EQ(linux_desktop::x11KeySym("f12"), 0xffc9u);
    EXPECT_EQ(linux_desktop::x11KeySym("a"), 0x61u);
    EXPECT_EQ(linux_desktop::x11KeySym("/"), 0x2fu);
    EXPECT_EQ(linux_desktop::x11KeySym("f13"), std::nullopt);
    EXPECT_EQ(linux_desktop::x11KeySym("Return"), std::nullopt);  // callers lower-case first
}

SteadyPoint at(double seconds) {
    return SteadyPoint(std::chrono::duration_cast<SteadyPoint::duration>(
        std::chrono::duration<double>(1'800'000'000 + seconds)));
}

struct RuleCase {
    const char* what;
    RawInput input;
    OwnInput own;
    std::optional<Point> pointer;  // where the pointer is, if asked
    std::optional<std::string> expected;
};

// Our master's XTEST slaves are 10 (pointer) and 11 (keyboard); 6 and 7 are
// the Xvfb mouse and keyboard, 4 and 5 the core XTEST devices. Our last
// event was at 100 s, at (500, 300).
TEST(X11InputRule, TellsOurOwnEventsFromAPersons) {
    using Kind = RawInput::Kind;
    const InjectionDevices master{true, 11, 10};
    const InjectionDevices plain{false, 0, 0};
    const OwnInput ours{master, at(100), Point{500, 300}};
    const OwnInput oursPlain{plain, at(100), Point{500, 300}};
    const std::vector<RuleCase> cases = {
        {"our key", {Kind::key, 11, true, at(100.01)}, ours, {}, std::nullopt},
        {"our click", {Kind::button, 10, true, at(100.01)}, ours, {}, std::nullopt},
        {"our move, long after", {Kind::motion, 10, true, at(160)}, ours, {}, std::nullopt},
        {"a person's key", {Kind::key, 7, false, at(100.01)}, ours, {}, "keyboard"},
        {"a person's click", {Kind::button, 6, false, at(100.01)}, ours, {}, "mouse"},
        {"another client's XTest key is a person",
         {Kind::key, 5, true, at(100.01)},
         ours,
         {},
         "keyboard"},
        {"an echo: 0.1 s after, 1 px away",
         {Kind::motion, 6, false, at(100.1)},
         ours,
         Point{501, 299},
         std::nullopt},
        {"3 px away", {Kind::motion, 6, false, at(100.1)}, ours, Point{503, 300}, "mouse"},
        {"0.2 s after", {Kind::motion, 6, false, at(100.2)}, ours, Point{500, 300}, "mouse"},
        {"a key within the echo window", {Kind::key, 7, false, at(100.05)}, ours, {}, "keyboard"},
        {"a click within the echo window",
         {Kind::button, 6, false, at(100.05)},
         ours,
         Point{500, 300},
         "mouse"},
        {"plain: XTest soon after ours",
         {Kind::key, 5, true, at(100.1)},
         oursPlain,
         {},
         std::nullopt},
        {"plain: XTest long after ours", {Kind::key, 5, true, at(101)}, oursPlain, {}, "keyboard"},
        {"plain: a device's key soon after ours",
         {Kind::key, 7, false, at(100.01)},
         oursPlain,
         {},
         "keyboard"},
        {"nothing injected yet",
         {Kind::motion, 6, false, at(100)},
         OwnInput{master, SteadyPoint::min(), Point{}},
         Point{0, 0},
         "mouse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto kind = linux_desktop::personsInput(c.input, c.own, [&] {
            ++asked;
            return c.pointer;
        });
        EXPECT_EQ(kind, c.expected);
        // Only a move soon after ours costs a look at the pointer.
        if (c.input.kind != Kind::motion) {
            EXPECT_EQ(asked, 0);
        }
    }
}

// --- On the desktop.

// Xlib's display of the tests themselves: another client.
struct TestDisplay {
    TestDisplay() : d(XOpenDisplay(nullptr)) {}
    ~TestDisplay() {
        if (d) XCloseDisplay(d);
    }
    ::Display* d;
};

// How many keycodes carry no keysym at all.
int spareKeycodes(::Display* d) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &per);
    int spare = 0;
    for (int code = min; code <= max; ++code) {
        const KeySym* row = syms + (code - min) * per;
        spare += std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; });
    }
    XFree(syms);
    return spare;
}

std::vector<std::string> deviceNames(::Display* d) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(info[i].name);
    XIFreeDeviceInfo(info);
    return out;
}

std::vector<int> deviceIds(::Display* d, const std::string& name) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        if (name == info[i].name) out.push_back(info[i].deviceid);
    XIFreeDeviceInfo(info);
    return out;
}

std::unique_ptr<X11Injector> injector(linux_desktop::X11InjectorOptions options = {}) {
    std::string why, fallback;
    auto made = X11Injector::open(&why, std::move(options), &fallback);
    EXPECT_NE(made, nullptr) << why;
    EXPECT_EQ(fallback, "");
    return made;
}

const RawNode* findIn(const RawNode& node, const std::function<bool(const RawNode&)>& wanted) {
    if (wanted(node)) return &node;
    for (const auto& child : node.children)
        if (auto found = findIn(*child, wanted)) return found;
    return nullptr;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The GTK3 fixture under a title of its own, with the places of its Name
// field and OK button, and its window in front with the keyboard focus.
class Gtk3Fixture {
  public:
    explicit Gtk3Fixture(const std::string& title_)
        : title(title_), app({fixtureApp("gtk3_fixture.py"), "--title", title}) {}

    // False, saying why, when it did not come up.
    ::testing::AssertionResult start() {
        if (!app.waitForLine("ready")) return ::testing::AssertionFailure() << "no ready line";
        if (!app.waitReady(title)) return ::testing::AssertionFailure() << "not on the bus";
        std::vector<WindowInfo> windows;
        eventually([&] {
            windows = desktop.windows(app.processId());
            return !windows.empty();
        });
        if (windows.empty()) return ::testing::AssertionFailure() << "no window listed";
        window = windows.front();
        xid = std::stoul(window.windowId.substr(1));
        const RawNode* ok = nullptr;
        const RawNode* name = nullptr;
        eventually([&] {
            snapshot = desktop.snapshot(window.windowId, 40, 500);
            ok = findIn(*snapshot.root, [](const RawNode& n) {
                return n.role == "button" && n.name == "OK" && n.frame.width > 0;
            });
            // By its label: GTK lists a grid's children last first.
            name = findIn(*snapshot.root, [](const RawNode& n) {
                return n.role == "textfield" && n.name == "Name" && n.frame.width > 0;
            });
            return ok && name;
        });
        if (!ok || !name) return ::testing::AssertionFailure() << "no OK button or Name field";
        okButton = ok->frame.center();
        nameField = name->frame.center();
        return ::testing::AssertionSuccess();
    }

    // Brings the window to the front with the keyboard focus, as the desktop does first.
    ::testing::AssertionResult focus(X11Injector& injector) {
        TestDisplay x;
        bool focused = eventually([&] {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(x.d, &focus, &revert);
            // GTK gives the focus to a child of its window, its focus proxy.
            for (Window w = focus; w != None && w != PointerRoot;) {
                if (w == xid) return true;
                Window root = None, parent = None, *children = nullptr;
                unsigned int count = 0;
                if (!XQueryTree(x.d, w, &root, &parent, &children, &count)) break;
                if (children) XFree(children);
                if (parent == root) break;
                w = parent;
            }
            injector.activate(xid);
            return false;
        });
        if (!focused) return ::testing::AssertionFailure() << "the window did not take the focus";
        return ::testing::AssertionSuccess();
    }

    std::string title;
    DesktopApp app;
    LinuxDesktop desktop{"test"};
    WindowInfo window;
    RawSnapshot snapshot;
    unsigned long xid = 0;
    Point okButton, nameField;
};

const auto noStop = [] { return false; };

TEST(LinuxDesktopInputInjector, MakesAMasterOfItsOwnAndRemovesIt) {
    QH_NEED_DESKTOP();
    TestDisplay x;
    // Opening an injector also removes the masters that dead helpers left.
    auto others = [&] {
        auto names = deviceNames(x.d);
        std::erase_if(names, [](const std::string& n) { return n.starts_with("quillmere-"); });
        return names;
    };
    auto before = others();
    {
        auto made = injector();
        ASSERT_NE(made, nullptr);
        const InjectionDevices devices = made->devices();
        EXPECT_TRUE(devices.ownMaster);
        auto names = deviceNames(x.d);
        // Named after our process, so that a later helper knows it for an orphan.
        const std::string master = "quillmere-" + std::to_string(getpid());
        for (const char* kind : {" pointer", " keyboard", " XTEST pointer", " XTEST keyboard"})
            EXPECT_EQ(std::count(names.begin(), names.end(), master + kind), 1) << kind;
        EXPECT_GT(devices.keyboardSlave, 0);
        EXPECT_GT(devices.pointerSlave, 0);
    }
    EXPECT_EQ(others(), before);
    const std::string ours = "quillmere-" + std::to_string(getpid()) + " ";
    for (const auto& name : deviceNames(x.d)) EXPECT_FALSE(name.starts_with(ours)) << name;
}

// A helper killed with its master in place: the next one removes it, and
// leaves the master of a helper that still runs (our own process) alone.
TEST(LinuxDesktopInputInjector, RemovesTheMasterOfAHelperThatDied) {
    QH_NEED_DESKTOP();
    TestDisplay x;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    auto add = [&](const std::string& name) {
        XIAddMasterInfo master{};
        master.type = XIAddMaster;
        master.name = const_cast<char*>(name.c_str());
        master.send_core = True;
        master.enable = True;
        XIChangeHierarchy(x.d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&master), 1);
        XSync(x.d, False);
    };
    const std::string orphan = "quillmere-" + std::to_string(gone);
    const std::string living = "quillmere-" + std::to_string(getppid());
    add(orphan);
    add(living);
    auto has = [&](const std::string& name) {
        auto names = deviceNames(x.d);
        return std::count(names.begin(), names.end(), name) == 1;
    };
    ASSERT_TRUE(has(orphan + " pointer"));
    {
        auto made = injector();
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(has(orphan + " pointer"));
        EXPECT_FALSE(has(orphan + " keyboard"));
        EXPECT_TRUE(has(living + " pointer"));
    }
    // Ours to remove: its process is the test runner's parent.
    for (const auto& device : deviceIds(x.d, living + " pointer")) {
        XIRemoveMasterInfo remove{};
        remove.type = XIRemoveMaster;
        remove.deviceid = device;
        remove.return_mode = XIFloating;
        XIChangeHierarchy(x.d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    }
    XSync(x.d, False);
    EXPECT_FALSE(has(living + " pointer"));
}

TEST(LinuxDesktopInputInjector, EveryNamedKeyIsOnAKeyOfTheKeyboard) {
    QH_NEED_DESKTOP();
    TestDisplay x;
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(x.d, &min, &max);
    KeySym* syms = XGetKeyboardMapping(x.d, KeyCode(min), max - min + 1, &per);
    for (const auto& key : linux_desktop::x11KeyNames()) {
        bool found = false;
        for (int code = min; code <= max && !found; ++code)
            found = syms[(code - min) * per] == key.keysym;
        EXPECT_TRUE(found) << key.name;
    }
    XFree(syms);
}

TEST(LinuxDesktopInputInjector, UnknownKeysAreRefused) {
    QH_NEED_DESKTOP();
    auto made = injector();
    ASSERT_NE(made, nullptr);
    for (auto [name, modifiers] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"f13", {}}, {"insert", {}}, {"!", {"cmd"}}, {"é", {"alt"}}, {"ab", {}}}) {
        SCOPED_TRACE(name);
        try {
            made->key(name, modifiers);
            ADD_FAILURE() << "no error";
        } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), ErrorCode::actionUnsupported);
            EXPECT_EQ(e.message(), "no key named " + name);
            EXPECT_EQ(e.status(), ResultStatus::refused);
        }
    }
}

struct TypingCase {
    const char* what;
    std::string text;
};

TEST(LinuxDesktopInputInjector, TypesAsciiAccentsCjkAndEmojiIntoTheNameField) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Typing");
    ASSERT_TRUE(fixture.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    TestDisplay x;
    const int spares = spareKeycodes(x.d);
    ASSERT_TRUE(fixture.focus(*made));
    ASSERT_TRUE(made->click(fixture.nameField, "left", 1, noStop));
    const std::vector<TypingCase> cases = {
        {"ASCII", "Hello, World! 0123456789 ~`@#$%^&*()_+-=[]{}|;':\",./<>?\\"},
        {"accents", "àéîõü ÀÉÎÕÜ ß ñ ç Œuvre"},
        {"CJK", "中文 日本語の文字 한국어"},
        {"emoji", "😀 👩‍💻 🇫🇷 e\u0301 ok"},
        {"more distinct characters than spare keycodes",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#$%&()*+:<>?@^_{|}~ÄÖÜ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // cmd+a is ctrl+a: it selects the field's text, which the typing replaces.
        made->key("a", {"cmd"});
        EXPECT_EQ(made->type(c.text, noStop), graphemeCount(c.text));
        EXPECT_TRUE(fixture.app.waitForLine("typed Name " + escaped(c.text)));
        // The borrowed keycodes are given back.
        EXPECT_EQ(spareKeycodes(x.d), spares);
    }
    // Return activates the field; a single character is typed as itself.
    made->key("Return", {});
    EXPECT_TRUE(fixture.app.waitForLine("activated Name"));
    made->key("a", {"ctrl"});
    made->key("Ä", {"shift"});
    EXPECT_TRUE(fixture.app.waitForLine("typed Name Ä"));
}

TEST(LinuxDesktopInputInjector, TypingStopsWhenAskedAndCountsWhatWasTyped) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Stopping");
    ASSERT_TRUE(fixture.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(fixture.focus(*made));
    ASSERT_TRUE(made->click(fixture.nameField, "left", 1, noStop));
    // Asked before each character and again right before its keys go: the
    // third character is typed, and the count says so.
    int asked = 0;
    EXPECT_EQ(made->type("ab😀dé", [&] { return ++asked > 6; }), 3u);
    EXPECT_TRUE(fixture.app.waitForLine("typed Name ab😀"));
    // Stopped between the two asks of a character: that character is not typed.
    made->key("a", {"cmd"});
    asked = 0;
    EXPECT_EQ(made->type("xyz", [&] { return ++asked > 3; }), 1u);
    EXPECT_TRUE(fixture.app.waitForLine("typed Name x"));
}

TEST(LinuxDesktopInputInjector, AClickPressesTheButton) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Click");
    ASSERT_TRUE(fixture.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    const SteadyPoint before = std::chrono::steady_clock::now();
    EXPECT_TRUE(made->click(fixture.okButton, "left", 1, noStop));
    EXPECT_TRUE(fixture.app.waitForLine("pressed OK"));
    EXPECT_EQ(made->lastPoint(), fixture.okButton);
    EXPECT_GE(made->lastInjection(), before);
    // Stopped after the move, nothing is pressed.
    EXPECT_FALSE(made->click(fixture.okButton, "left", 1, [] { return true; }));
}

// A clock whose wall time was set an hour back while its steady time goes on.
class WallSetBack : public WaitClock {
  public:
    TimePoint now() override { return Clock::now() - std::chrono::hours(1); }
    SteadyPoint steadyNow() override { return std::chrono::steady_clock::now(); }
    void sleep(double seconds) override { real.sleep(seconds); }
    void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                   SteadyPoint due) override {
        real.waitUntil(guard, wake, due);
    }

  private:
    RealClock real;
};

// The watch tells our events from a person's by how long ago we last sent
// one: measured on the wall clock set back, every event of a person would
// look as if it came right after ours (a pointer move near our last point an
// echo, a person's XTest input our own), and would not stop the step.
TEST(LinuxDesktopInputInjector, StampsItsEventsOnTheSteadyTimeWhateverTheWallClockSays) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Stamp");
    ASSERT_TRUE(fixture.start());
    auto made = injector({.clock = std::make_shared<WallSetBack>()});
    ASSERT_NE(made, nullptr);
    const SteadyPoint before = std::chrono::steady_clock::now();
    EXPECT_TRUE(made->click(fixture.okButton, "left", 1, noStop));
    EXPECT_GE(made->lastInjection(), before);
    EXPECT_LE(made->lastInjection(), std::chrono::steady_clock::now());
}

TEST(LinuxDesktopInputInjector, TheGrabProbeSeesAnotherClientsGrab) {
    QH_NEED_DESKTOP();
    auto made = injector();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->keyboardGrabbed());
    // The probe lets go at once: another client can grab after it.
    TestDisplay prompt;
    ASSERT_EQ(XGrabKeyboard(prompt.d, DefaultRootWindow(prompt.d), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(prompt.d, False);
    EXPECT_TRUE(made->keyboardGrabbed());
    XUngrabKeyboard(prompt.d, CurrentTime);
    XSync(prompt.d, False);
    EXPECT_FALSE(made->keyboardGrabbed());
}

// Window A, then window B of another app moved over A's top-left part:
//   +---A-----------+
//   |   +---B---------+
//   |   |  p          |
// p is B's, not A's; once A is activated again, p is A's.
TEST(LinuxDesktopInputInjector, APointIsOwnedByTheTopmostWindowThere) {
    QH_NEED_DESKTOP();
    Gtk3Fixture a("Quillmere Input Below");
    Gtk3Fixture b("Quillmere Input Above");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    TestDisplay x;
    XMoveWindow(x.d, b.xid, int(a.window.frame.x) + 100, int(a.window.frame.y) + 100);
    XSync(x.d, False);
    ASSERT_TRUE(b.focus(*made));
    const Point p{a.window.frame.x + 150, a.window.frame.y + 150};
    ASSERT_TRUE(eventually([&] {
        auto windows = b.desktop.windows(b.app.processId());
        return !windows.empty() && windows.front().frame.contains(p);
    }));
    auto refusal = [&](const Gtk3Fixture& f) -> std::string {
        try {
            made->verifyOwnsPoint(f.xid, f.window.pid, f.window.frame, p);
            return "";
        } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), ErrorCode::targetMismatch);
            return e.message();
        }
    };
    EXPECT_EQ(refusal(b), "");
    EXPECT_EQ(refusal(a), "another window covers that point");
    // The same process over its own frame would be fine: pretend A is B's app.
    EXPECT_NO_THROW(made->verifyOwnsPoint(a.xid, b.window.pid, a.window.frame, p));
    ASSERT_TRUE(a.focus(*made));
    EXPECT_TRUE(eventually([&] { return refusal(a).empty(); }));
    EXPECT_EQ(refusal(b), "another window covers that point");
    // Off the screen, where no window is (a corner may hold another test's window).
    const Point corner{-10, -10};
    try {
        made->verifyOwnsPoint(a.xid, a.window.pid, a.window.frame, corner);
        ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
        EXPECT_EQ(e.message(), "no window at that point");
    }
}

// What the watch reported, in order.
class Reports {
  public:
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& kind) {
            std::lock_guard guard(lock);
            kinds.push_back(kind);
            times.push_back(std::chrono::steady_clock::now());
        };
    }
    std::vector<std::string> seen() {
        std::lock_guard guard(lock);
        return kinds;
    }
    std::vector<std::chrono::steady_clock::time_point> when() {
        std::lock_guard guard(lock);
        return times;
    }
    bool arrived(std::size_t count = 1) {
        return eventually([&] { return seen().size() >= count; });
    }

  private:
    std::mutex lock;
    std::vector<std::string> kinds;
    std::vector<std::chrono::steady_clock::time_point> times;
};

// Runs fake-person to its end; answers the times it sent at, in seconds of
// CLOCK_MONOTONIC.
std::vector<double> sentByPerson(const std::string& arguments) {
    std::vector<double> sent;
    FILE* out = popen((std::string(QH_FAKE_PERSON) + " " + arguments).c_str(), "r");
    if (!out) return sent;
    char line[128];
    while (std::fgets(line, sizeof line, out)) {
        double t = 0;
        if (std::sscanf(line, "sent %lf", &t) == 1) sent.push_back(t);
    }
    EXPECT_EQ(pclose(out), 0) << arguments;
    return sent;
}

TEST(LinuxDesktopInputWatch, ReportsAPersonButNotOurOwnTypingAndClicks) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Watch");
    ASSERT_TRUE(fixture.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(fixture.focus(*made));
    X11InputWatch watch(*made);
    Reports reports;
    std::string why;
    ASSERT_TRUE(watch.start(reports.callback(), &why)) << why;

    ASSERT_TRUE(made->click(fixture.nameField, "left", 2, noStop));
    EXPECT_EQ(made->type("ours, é 中 😀\n", noStop), 12u);
    made->key("a", {"cmd", "shift"});
    made->scroll(fixture.nameField, 1, -2);
    EXPECT_TRUE(made->click(fixture.okButton, "left", 1, noStop));
    EXPECT_TRUE(fixture.app.waitForLine("pressed OK"));
    // A person's key after all that: it is the one thing reported, as the
    // watch reads events in the order they happened.
    ASSERT_EQ(sentByPerson("key a").size(), 1u);
    ASSERT_TRUE(reports.arrived());
    EXPECT_EQ(reports.seen(), std::vector<std::string>{"keyboard"});

    // A person's pointer move, away from ours, is the mouse.
    ASSERT_EQ(sentByPerson("move 40 40").size(), 1u);
    ASSERT_TRUE(reports.arrived(2));
    EXPECT_EQ(reports.seen(), (std::vector<std::string>{"keyboard", "mouse"}));
    ASSERT_EQ(sentByPerson("click 60 40").size(), 1u);
    ASSERT_TRUE(reports.arrived(3));
    for (std::size_t i = 2; i < reports.seen().size(); ++i) EXPECT_EQ(reports.seen()[i], "mouse");
    watch.stop();
}

TEST(LinuxDesktopInputWatch, AnotherClientsXTestIsAPerson) {
    QH_NEED_DESKTOP();
    auto made = injector();
    ASSERT_NE(made, nullptr);
    X11InputWatch watch(*made);
    Reports reports;
    ASSERT_TRUE(watch.start(reports.callback()));
    // xdotool presses keys through XTest (its mousemove warps, which is no input).
    EXPECT_EQ(runToEnd({"xdotool", "key", "shift"}), 0);
    ASSERT_TRUE(reports.arrived());
    EXPECT_EQ(reports.seen().front(), "keyboard");
}

TEST(LinuxDesktopInputWatch, StopEndsReportsAndStartWatchesAgain) {
    QH_NEED_DESKTOP();
    auto made = injector();
    ASSERT_NE(made, nullptr);
    X11InputWatch watch(*made);
    Reports first, second, third;
    ASSERT_TRUE(watch.start(first.callback()));
    // A second start only switches the callback.
    ASSERT_TRUE(watch.start(second.callback()));
    ASSERT_EQ(sentByPerson("move 50 50").size(), 1u);
    ASSERT_TRUE(second.arrived());
    EXPECT_TRUE(first.seen().empty());

    watch.stop();
    const std::size_t before = second.seen().size();
    ASSERT_EQ(sentByPerson("key b").size(), 1u);
    // Nothing after stop; a new start sees the next key.
    ASSERT_TRUE(watch.start(third.callback()));
    ASSERT_EQ(sentByPerson("key c").size(), 1u);
    ASSERT_TRUE(third.arrived());
    EXPECT_EQ(third.seen(), std::vector<std::string>{"keyboard"});
    EXPECT_EQ(second.seen().size(), before);
    watch.stop();
    watch.stop();  // twice is fine
}

TEST(LinuxDesktopInputWatch, WithPlainXTestOurEventsAreToldByTime) {
    QH_NEED_DESKTOP();
    linux_desktop::X11InjectorOptions options;
    options.ownMaster = false;
    std::string why;
    auto made = X11Injector::open(&why, options);
    ASSERT_NE(made, nullptr) << why;
    EXPECT_FALSE(made->devices().ownMaster);
    X11InputWatch watch(*made);
    Reports reports;
    ASSERT_TRUE(watch.start(reports.callback()));
    EXPECT_EQ(made->type("plain", noStop), 5u);
    made->click(Point{20, 20}, "left", 1, noStop);
    ASSERT_EQ(sentByPerson("key a").size(), 1u);
    ASSERT_TRUE(reports.arrived());
    EXPECT_EQ(reports.seen(), std::vector<std::string>{"keyboard"});
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[i];
}

TEST(LinuxDesktopInputMeasure, FromAPersonsEventToTheWatchsReport) {
    QH_NEED_DESKTOP();
    auto made = injector();
    ASSERT_NE(made, nullptr);
    X11InputWatch watch(*made);
    Reports reports;
    ASSERT_TRUE(watch.start(reports.callback()));
    const auto sent = sentByPerson("--repeat 100 --interval 0.02 move 300 600");
    ASSERT_EQ(sent.size(), 100u);
    ASSERT_TRUE(reports.arrived(100));
    watch.stop();
    // steady_clock is CLOCK_MONOTONIC, the clock fake-person prints.
    std::vector<double> reported;
    for (auto t : reports.when())
        reported.push_back(std::chrono::duration<double>(t.time_since_epoch()).count());
    std::vector<double> latencies;
    for (double t : sent) {
        auto first = std::lower_bound(reported.begin(), reported.end(), t);
        if (first != reported.end()) latencies.push_back(*first - t);
    }
    ASSERT_EQ(latencies.size(), 100u);
    std::printf(
        "[ measured ] a person's move to the watch's report, over %zu: median %.2f ms, "
        "p99 %.2f ms\n",
        latencies.size(), percentile(latencies, 0.5) * 1000, percentile(latencies, 0.99) * 1000);
}

TEST(LinuxDesktopInputMeasure, TypingAThousandCharacters) {
    QH_NEED_DESKTOP();
    Gtk3Fixture fixture("Quillmere Input Thousand");
    ASSERT_TRUE(fixture.start());
    auto made = injector();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(fixture.focus(*made));
    ASSERT_TRUE(made->click(fixture.nameField, "left", 1, noStop));
    // Sentences with capitals and punctuation, and some accented words.
    const std::string sentence = "The quick brown fox jumps over the lazy dog; café, naïve! ";
    std::string text;
    while (graphemeCount(text) < 1000) text += sentence;
    text = firstGraphemes(text, 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(made->type(text, noStop), 1000u);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(fixture.app.waitForLine("typed Name " + text, std::chrono::seconds(30)));
    std::printf("[ measured ] typing 1,000 characters: %.2f s (%.2f ms each)\n", took, took);
}

}  // namespace
}  // namespace quill::testing
