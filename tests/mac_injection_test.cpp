// Synthetic input on the macOS layer, read from the simulated desktop's event
// log: the exact events of keys, typing, clicks and scrolls, the marker on
// each, where a click lands and whether the target window owns that point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/desktop/text.h"
#include "mac/key_codes.h"
#include "mac_step.h"

namespace quill::testing {
namespace {

using mac::CGPoint;
using mac::Injector;

// One window with a focused field that typing lands in.
constexpr const char* fieldScene = R"({
  "apps": [{"pid": 100, "name": "Notes", "focusedElement": "field", "windows": [
    {"number": 1, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 0, 400, 300],
      "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"ref": "field", "role": "AXTextArea", "description": "Field", "value": "",
         "frame": [10, 200, 300, 80], "settable": ["AXValue", "AXFocused"]}]}}]}]})";

// What an injector call answered: the count typed, whether a click was
// completed, null for key and scroll, or the error thrown.
Json resultOf(const std::function<Json()>& call) {
    try {
        return call();
    } catch (const HelperError& error) {
        return errorJson(error);
    }
}

void expectMarkerOnEvery(const std::vector<sim::PostedEvent>& events) {
    for (const auto& e : events) EXPECT_EQ(e.userData, Injector::marker) << describe(e);
}

TEST(MacKeyTable, EveryNamedKeyPressesItsCode) {
    const std::pair<std::string_view, std::uint16_t> expected[] = {
        {"return", 36},
        {"enter", 76},
        {"tab", 48},
        {"space", 49},
        {"delete", 51},
        {"backspace", 51},
        {"forwarddelete", 117},
        {"escape", 53},
        {"esc", 53},
        {"left", 123},
        {"right", 124},
        {"up", 126},
        {"down", 125},
        {"home", 115},
        {"end", 119},
        {"pageup", 116},
        {"pagedown", 121},
        {"f1", 122},
        {"f2", 120},
        {"f3", 99},
        {"f4", 118},
        {"f5", 96},
        {"f6", 97},
        {"f7", 98},
        {"f8", 100},
        {"f9", 101},
        {"f10", 109},
        {"f11", 103},
        {"f12", 111},
        {"a", 0},
        {"b", 11},
        {"c", 8},
        {"d", 2},
        {"e", 14},
        {"f", 3},
        {"g", 5},
        {"h", 4},
        {"i", 34},
        {"j", 38},
        {"k", 40},
        {"l", 37},
        {"m", 46},
        {"n", 45},
        {"o", 31},
        {"p", 35},
        {"q", 12},
        {"r", 15},
        {"s", 1},
        {"t", 17},
        {"u", 32},
        {"v", 9},
        {"w", 13},
        {"x", 7},
        {"y", 16},
        {"z", 6},
        {"0", 29},
        {"1", 18},
        {"2", 19},
        {"3", 20},
        {"4", 21},
        {"5", 23},
        {"6", 22},
        {"7", 26},
        {"8", 28},
        {"9", 25},
        {"/", 44},
        {".", 47},
    };
    auto table = mac::keyCodes();
    ASSERT_EQ(table.size(), std::size(expected));
    auto world = SimDesktop::of(fieldScene, shortLimits());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [name, code] = expected[i];
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(table[i].name, name);
        EXPECT_EQ(table[i].code, code);
        // Names are matched after lower-casing.
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& asked : {std::string(name), upper}) {
            std::size_t before = world.sim->eventLog().size();
            world.desktop->injector().key(asked, {});
            auto events = world.sim->eventLog();
            std::vector<sim::PostedEvent> posted(events.begin() + static_cast<long>(before),
                                                 events.end());
            EXPECT_EQ(describe(posted),
                      (std::vector<std::string>{"keyDown " + std::to_string(code),
                                                "keyUp " + std::to_string(code)}));
        }
    }
    expectMarkerOnEvery(world.sim->eventLog());
}

TEST(MacInjector, PostsTheseEvents) {
    struct Case {
        const char* name;
        std::function<Json(Injector&)> call;
        Json result;
        std::vector<std::string> events;
    };
    const CGPoint at{20, 30};
    auto key = [](std::string name, std::vector<std::string> modifiers) {
        return [=](Injector& i) {
            i.key(name, modifiers);
            return Json(nullptr);
        };
    };
    auto type = [](std::string text) {
        return [=](Injector& i) { return Json(i.type(text, never())); };
    };
    auto click = [at](std::string button, int count, std::function<bool()> stop) {
        return [=](Injector& i) { return Json(i.click(at, button, count, stop)); };
    };
    auto scroll = [at](double dx, double dy) {
        return [=](Injector& i) {
            i.scroll(at, dx, dy);
            return Json(nullptr);
        };
    };
    auto noKey = [](const std::string& name) {
        return Json{{"code", "action_unsupported"},
                    {"message", "no key named " + name},
                    {"status", "refused"}};
    };
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    const Case cases[] = {
        {"a", key("a", {}), nullptr, {"keyDown 0", "keyUp 0"}},
        {"A is a", key("A", {}), nullptr, {"keyDown 0", "keyUp 0"}},
        {"shift a", key("a", {"shift"}), nullptr, {"keyDown 0 +shift", "keyUp 0 +shift"}},
        {"ctrl a", key("a", {"ctrl"}), nullptr, {"keyDown 0 +ctrl", "keyUp 0 +ctrl"}},
        {"!", key("!", {}), nullptr, {"keyDown 0 \"!\"", "keyUp 0 \"!\""}},
        {"shift é", key("é", {"shift"}), nullptr, {"keyDown 0 \"é\"", "keyUp 0 \"é\""}},
        {"cmd !", key("!", {"cmd"}), noKey("!"), {}},
        {"alt é", key("é", {"alt"}), noKey("é"), {}},
        {"f13", key("f13", {}), noKey("f13"), {}},
        {"insert", key("insert", {}), noKey("insert"), {}},
        {"two characters", key("ab", {}), noKey("ab"), {}},
        {"cmd Return", key("Return", {"cmd"}), nullptr, {"keyDown 36 +cmd", "keyUp 36 +cmd"}},
        {"every modifier",
         key("tab", {"cmd", "ctrl", "alt", "shift"}),
         nullptr,
         {"keyDown 48 +cmd +ctrl +alt +shift", "keyUp 48 +cmd +ctrl +alt +shift"}},
        {"typing with a line feed and a tab",
         type("a\nb\tc"),
         5,
         {"keyDown 0 \"a\"", "keyUp 0 \"a\"", "keyDown 36", "keyUp 36", "keyDown 0 \"b\"",
          "keyUp 0 \"b\"", "keyDown 48", "keyUp 48", "keyDown 0 \"c\"", "keyUp 0 \"c\""}},
        {"CR LF is one Return",
         type("x\r\ny"),
         3,
         {"keyDown 0 \"x\"", "keyUp 0 \"x\"", "keyDown 36", "keyUp 36", "keyDown 0 \"y\"",
          "keyUp 0 \"y\""}},
        {"an emoji of several code points",
         type(family),
         1,
         {"keyDown 0 \"" + family + "\"", "keyUp 0 \"" + family + "\""}},
        {"double click",
         click("left", 2, never()),
         true,
         {"mouseMoved (20,30)", "leftMouseDown (20,30) #1", "leftMouseUp (20,30) #1",
          "leftMouseDown (20,30) #2", "leftMouseUp (20,30) #2"}},
        {"right click",
         click("right", 1, never()),
         true,
         {"mouseMoved (20,30)", "rightMouseDown (20,30) #1", "rightMouseUp (20,30) #1"}},
        {"double click stopped after the move",
         click("left", 2, stopAfter(0)),
         false,
         {"mouseMoved (20,30)"}},
        {"triple click stopped after the first",
         click("left", 3, stopAfter(1)),
         false,
         {"mouseMoved (20,30)", "leftMouseDown (20,30) #1", "leftMouseUp (20,30) #1"}},
        {"scroll 3.5 down",
         scroll(0, 3.5),
         nullptr,
         {"mouseMoved (20,30)", "scrollWheel (20,30) -4,0"}},
        {"scroll 3.5 up",
         scroll(0, -3.5),
         nullptr,
         {"mouseMoved (20,30)", "scrollWheel (20,30) 4,0"}},
        {"scroll far up",
         scroll(0, -120),
         nullptr,
         {"mouseMoved (20,30)", "scrollWheel (20,30) 50,0"}},
        {"scroll sideways",
         scroll(2.5, 0.4),
         nullptr,
         {"mouseMoved (20,30)", "scrollWheel (20,30) 0,-3"}},
        {"scroll nothing",
         scroll(0, 0),
         nullptr,
         {"mouseMoved (20,30)", "scrollWheel (20,30) 0,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = SimDesktop::of(fieldScene, shortLimits());
        EXPECT_EQ(resultOf([&] { return c.call(world.desktop->injector()); }), c.result);
        auto events = world.sim->eventLog();
        EXPECT_EQ(describe(events), c.events);
        expectMarkerOnEvery(events);
    }
}

TEST(MacInjector, TypedTextReachesTheFocusedField) {
    auto world = SimDesktop::of(fieldScene, shortLimits());
    EXPECT_EQ(world.desktop->injector().type("a\nb\tc!", never()), 6u);
    // Tab moved the focus away from the field (its only focusable element is itself).
    EXPECT_EQ(valueIn(*world.desktop, "w1", "Field"), "a\nbc!");
}

// Makes no key-up or mouse-up event: a failure part-way through a press.
class NoReleases : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    mac::EventRef CGEventCreateKeyboardEvent(const mac::EventSourceRef& source, std::uint16_t key,
                                             bool down) override {
        return down ? SimulatedMac::CGEventCreateKeyboardEvent(source, key, down) : nullptr;
    }
    mac::EventRef CGEventCreateMouseEvent(const mac::EventSourceRef& source, std::uint32_t type,
                                          CGPoint point, std::uint32_t button) override {
        if (type == mac::kCGEventLeftMouseUp) return nullptr;
        return SimulatedMac::CGEventCreateMouseEvent(source, type, point, button);
    }
};

TEST(MacInjector, AnEventThatCannotBeMadeFailsAfterWhatWasPosted) {
    struct Case {
        const char* name;
        std::function<void(Injector&)> call;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"key", [](Injector& i) { i.key("a", {}); }, {"keyDown 0"}},
        {"character", [](Injector& i) { i.key("!", {}); }, {"keyDown 0 \"!\""}},
        {"typing", [](Injector& i) { i.type("ab", never()); }, {"keyDown 0 \"a\""}},
        {"click",
         [](Injector& i) {
             i.click({5, 6}, "left", 2, never());
         },
         {"mouseMoved (5,6)", "leftMouseDown (5,6) #1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = SimDesktop::of<NoReleases>(fieldScene, shortLimits());
        EXPECT_EQ(errorOf([&] { c.call(world.desktop->injector()); }),
                  (Json{{"code", "action_failed"},
                        {"message", "could not create the input event"},
                        {"status", "failed"}}));
        EXPECT_EQ(describe(world.sim->eventLog()), c.events);
    }
}

// Makes no event source: events are made without one.
class NoSource : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    mac::EventSourceRef CGEventSourceCreate(std::int32_t) override { return nullptr; }
};

TEST(MacInjector, EventsWithoutASourceStillCarryTheMarker) {
    auto world = SimDesktop::of<NoSource>(fieldScene, shortLimits());
    world.desktop->injector().key("a", {});
    world.desktop->injector().click({5, 6}, "left", 1, never());
    world.desktop->injector().scroll({5, 6}, 0, 1);
    EXPECT_EQ(world.sim->eventLog().size(), 7u);
    expectMarkerOnEvery(world.sim->eventLog());
}

TEST(MacInjector, RemembersTheLastPostAndTheLastMousePoint) {
    auto world = SimDesktop::of(fieldScene, shortLimits());
    Injector& injector = world.desktop->injector();
    EXPECT_EQ(injector.lastInjection(), TimePoint::min());
    EXPECT_EQ(injector.lastPoint().x, 0);
    EXPECT_EQ(injector.lastPoint().y, 0);

    struct Step {
        const char* name;
        std::function<void()> post;
        CGPoint point;  // lastPoint afterwards
    };
    const Step steps[] = {
        {"key", [&] { injector.key("a", {}); }, {0, 0}},
        {"click",
         [&] {
             injector.click({5, 6}, "left", 1, never());
         },
         {5, 6}},
        {"typing", [&] { injector.type("bc", never()); }, {5, 6}},
        {"scroll",
         [&] {
             injector.scroll({7, 8}, 0, 1);
         },
         {7, 8}},
        {"right click",
         [&] {
             injector.click({9, 10}, "right", 1, never());
         },
         {9, 10}},
    };
    TimePoint last = injector.lastInjection();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const TimePoint before = world.sim->now();
        s.post();
        const TimePoint after = world.sim->now();
        EXPECT_LE(before, injector.lastInjection());
        EXPECT_LE(injector.lastInjection(), after);
        EXPECT_LE(last, injector.lastInjection());
        last = injector.lastInjection();
        EXPECT_EQ(injector.lastPoint().x, s.point.x);
        EXPECT_EQ(injector.lastPoint().y, s.point.y);
    }
}

// w1 of Editor (100) at [100, 50, 400, 300].
constexpr const char* clickScene = R"({
  "apps": [{"pid": 100, "name": "Editor", "windows": [
    {"number": 1, "element": {"role": "AXWindow", "title": "Doc", "frame": [100, 50, 400, 300]}}]}]})";

TEST(MacClickPoint, IsTheElementsCentreOrAPointInTheWindow) {
    struct Case {
        const char* name;
        std::optional<Rect> element;
        Json point;  // the action's, relative to the window
        Json expected;
    };
    const Json outside = {{"code", "target_mismatch"},
                          {"message", "the point is outside the window"},
                          {"status", "refused"}};
    const Json noPosition = {{"code", "action_unsupported"},
                             {"message", "the element has no position on screen"},
                             {"status", "refused"}};
    const Case cases[] = {
        {"top-left corner", std::nullopt, {{"x", 0}, {"y", 0}}, {{"x", 100}, {"y", 50}}},
        {"inside the far corner",
         std::nullopt,
         {{"x", 399.5}, {"y", 299.5}},
         {{"x", 499.5}, {"y", 349.5}}},
        {"x is the width", std::nullopt, {{"x", 400}, {"y", 0}}, outside},
        {"y is the height", std::nullopt, {{"x", 0}, {"y", 300}}, outside},
        {"left of the window", std::nullopt, {{"x", -0.5}, {"y", 10}}, outside},
        {"an element's centre", Rect{10, 20, 30, 40}, nullptr, {{"x", 25}, {"y", 40}}},
        {"an element without width", Rect{10, 20, 0, 40}, nullptr, noPosition},
        {"an element without height", Rect{10, 20, 30, -1}, nullptr, noPosition},
    };
    auto world = SimDesktop::of(clickScene, shortLimits());
    mac::FoundWindow window = world.desktop->inventory().findWindow("w1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json written = {{"type", "click"}};
        if (c.point.is_null())
            written["elementId"] = "e";
        else
            written["point"] = c.point;
        Action action = actionOf(written);
        RawNode node{.frame = c.element.value_or(Rect{})};
        Json got;
        try {
            CGPoint p =
                world.desktop->pointer().clickPoint(action, c.element ? &node : nullptr, window);
            got = {{"x", p.x}, {"y", p.y}};
        } catch (const HelperError& error) {
            got = errorJson(error);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Front to back: an overlay of another layer over everything (Overlay, 300),
// a window of Floater (200) that is not on screen, Floater's small w5 at the
// top left, Editor's own w2 half over w1, and Editor's w1 at [0, 0, 400, 300].
constexpr const char* coverScene = R"({
  "apps": [
    {"pid": 100, "name": "Editor", "windows": [
      {"number": 1, "element": {"role": "AXWindow", "title": "Doc", "frame": [0, 0, 400, 300]}},
      {"number": 2, "bounds": [100, 100, 300, 250]}]},
    {"pid": 200, "name": "Floater", "windows": [
      {"number": 5, "bounds": [0, 0, 60, 60]},
      {"number": 6, "bounds": [0, 0, 400, 300], "onScreen": false}]},
    {"pid": 300, "name": "Overlay", "windows": [
      {"number": 9, "bounds": [0, 0, 2000, 2000], "layer": 25}]}],
  "windowOrder": [9, 6, 5, 2, 1],
  "frontmost": 100})";

TEST(MacOwnsPoint, TheTopmostNormalWindowDecides) {
    struct Case {
        const char* name;
        CGPoint point;
        const char* refusal;  // nullptr: owned
    };
    const Case cases[] = {
        {"the window itself", {10, 200}, nullptr},
        {"its far edge inside", {399, 10}, nullptr},
        {"another window of the app over its frame", {200, 200}, nullptr},
        {"another window of the app outside its frame",
         {350, 320},
         "another window covers that point"},
        {"another app's window", {30, 30}, "another window covers that point"},
        {"its far edge outside", {400, 10}, "no window at that point"},
        {"nothing there", {1000, 1000}, "no window at that point"},
    };
    auto world = SimDesktop::of(coverScene, shortLimits());
    mac::FoundWindow window = world.desktop->inventory().findWindow("w1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json expected = nullptr;
        if (c.refusal)
            expected = {{"code", "target_mismatch"}, {"message", c.refusal}, {"status", "refused"}};
        EXPECT_EQ(errorOf([&] { world.desktop->pointer().verifyOwnsPoint(window, c.point); }),
                  expected);
    }
}

// Keeps the time spent posting, that is in the simulated desktop's delivery.
class TimedPosts : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;
    void CGEventPost(std::uint32_t tap, const mac::EventRef& event) override {
        auto started = std::chrono::steady_clock::now();
        SimulatedMac::CGEventPost(tap, event);
        posting += std::chrono::steady_clock::now() - started;
    }
    std::chrono::steady_clock::duration posting{};  // the request queue's thread only
};

TEST(MacMeasure, TypingCostPerCharacter) {
    constexpr std::size_t characters = 10000;
    auto world = SimDesktop::of<TimedPosts>(fieldScene, shortLimits());  // no typing pause
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += static_cast<char>('a' + i % 26);
    Observation observation(world.desktop->snapshot("w1", 40, 1500), 1, false, false);
    Action action = actionOf({{"type", "type_text"}, {"text", text}});
    ActContext context{observation, nullptr, never()};
    auto started = std::chrono::steady_clock::now();
    Json outcome = outcomeOf([&] { return world.desktop->perform(action, context); });
    auto spent = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome, (Json{{"method", "input"}, {"status", "executed"}}));
    auto microseconds = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const double all = microseconds(spent) / characters;
    const double posting = microseconds(static_cast<TimedPosts&>(*world.sim).posting) / characters;
    std::printf(
        "[ measured ] type_text of %zu characters, no typing pause: %.2f us per character in "
        "all, %.2f us of it in the simulated desktop's posting, %.2f us in the injector and "
        "perform; %.2f events per character\n",
        characters, all, posting, all - posting,
        static_cast<double>(world.sim->eventLog().size()) / characters);
}

}  // namespace
}  // namespace quill::testing
