// The human-input watch on the macOS layer: which events count as a person's,
// the tap that the system disables, the polling fallback, restarting, and a
// step that a person's input stops part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "mac_step.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;
using mac::CGPoint;
using mac::Injector;

// Notes (100) in front, its field focused; no person of its own.
constexpr const char* watchScene = R"({
  "apps": [{"pid": 100, "name": "Notes", "focusedElement": "field", "windows": [
    {"number": 1, "element": {"role": "AXWindow", "title": "Notes", "frame": [0, 0, 400, 300],
      "settable": ["AXMain"], "actions": ["AXRaise"], "children": [
        {"ref": "field", "role": "AXTextArea", "description": "Field", "value": "",
         "frame": [10, 200, 300, 80], "settable": ["AXValue", "AXFocused"]}]}}]}]})";

// The same desktop where no event tap can be made.
std::string pollingScene() {
    Json scene = Json::parse(watchScene);
    scene["system"] = {{"eventTap", "fail"}};
    return scene.dump();
}

// The simulated desktop on a clock the test moves: the injector stamps its
// posts and the echo rule compares with it, so 0.1 s and 0.2 s after a click
// are exact and cost no waiting.
class ClockedMac : public WatchedMac {
  public:
    using WatchedMac::WatchedMac;
    TimePoint now() override {
        std::lock_guard guard(clockLock);
        return time;
    }
    void advance(double seconds) {
        std::lock_guard guard(clockLock);
        time += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

  private:
    std::mutex clockLock;  // guards time: moved by the test, read on the watch thread
    TimePoint time = Clock::now();
};

// Posts an event with the given type and user data, as something other
// than the injector would.
void postRaw(SimulatedMac& sim, std::uint32_t type, std::int64_t userData, CGPoint at = {50, 50}) {
    mac::EventRef event = type == mac::kCGEventScrollWheel
                              ? sim.CGEventCreateScrollWheelEvent2(nullptr, 1, 2, 1, 0, 0)
                              : sim.CGEventCreateMouseEvent(nullptr, type, at, 0);
    if (userData) sim.CGEventSetIntegerValueField(event, mac::kCGEventSourceUserData, userData);
    sim.CGEventPost(mac::kCGHIDEventTap, event);
}

TEST(MacInputWatch, WatchesKeyDownsModifiersPressesMovesDragsAndTheWheel) {
    std::uint64_t expected = 0;
    for (int type : {10, 12, 1, 3, 25, 5, 6, 7, 22}) expected |= std::uint64_t{1} << type;
    EXPECT_EQ(mac::InputWatch::eventMask(), expected);
}

TEST(MacInputWatch, TellsAPersonFromTheHelpersEchoes) {
    struct Case {
        const char* name;
        std::function<void(ClockedMac&, Injector&)> act;
        std::vector<std::string> reported;  // before the closing "mouse" of sync()
    };
    auto person = [](Json entry) {
        return [entry](ClockedMac& sim, Injector&) { sim.apply(entry); };
    };
    auto afterClick = [](double seconds, Json offset) {
        return [=](ClockedMac& sim, Injector& injector) {
            injector.click({100, 100}, "left", 1, never());
            sim.advance(seconds);
            sim.apply({{"do", "move"}, {"offset", offset}});
        };
    };
    const Case cases[] = {
        {"the marker, on every type",
         [](ClockedMac& sim, Injector&) {
             for (std::uint32_t type : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 22, 25})
                 postRaw(sim, type, Injector::marker, {5000, 5000});
         },
         {}},
        {"the injector's own key, click and scroll",
         [](ClockedMac&, Injector& injector) {
             injector.key("a", {});
             injector.click({100, 100}, "right", 2, never());
             injector.scroll({100, 100}, 0, 3);
         },
         {}},
        {"a move 0.1 s after a click, 1 point off", afterClick(0.1, {1, 0}), {}},
        {"a move 0.1 s after a click, 1 point off both ways", afterClick(0.1, {-1, 1}), {}},
        {"a move 0.1 s after a click, 3 points off", afterClick(0.1, {3, 0}), {"mouse"}},
        {"a move 0.1 s after a click, 2 points off", afterClick(0.1, {0, 2}), {"mouse"}},
        {"a move 0.2 s after a click, 1 point off", afterClick(0.2, {1, 0}), {"mouse"}},
        {"a person's key right after the helper's",
         [](ClockedMac& sim, Injector& injector) {
             injector.key("a", {});
             sim.apply({{"do", "key"}, {"text", "z"}});
         },
         {"keyboard"}},
        {"a person's click where the helper just clicked",
         [](ClockedMac& sim, Injector& injector) {
             injector.click({100, 100}, "left", 1, never());
             sim.apply({{"do", "click"}, {"offset", {0, 0}}});
         },
         {"mouse"}},
        {"a person's drag where the helper just clicked",
         [](ClockedMac& sim, Injector& injector) {
             injector.click({100, 100}, "left", 1, never());
             postRaw(sim, mac::kCGEventLeftMouseDragged, 0, {100, 100});
         },
         {"mouse"}},
        {"a modifier alone", person({{"do", "modifier"}, {"flags", 0x20000}}), {"keyboard"}},
        {"a person's scroll", [](ClockedMac& sim, Injector&) { postRaw(sim, 22, 0); }, {"mouse"}},
        {"key-up and mouse-up",
         [](ClockedMac& sim, Injector&) {
             for (std::uint32_t type :
                  {mac::kCGEventKeyUp, mac::kCGEventLeftMouseUp, mac::kCGEventRightMouseUp})
                 postRaw(sim, type, 0);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;  // outlives the watch that calls it
        auto world = SimDesktop::of<ClockedMac>(watchScene, shortLimits());
        auto& sim = static_cast<ClockedMac&>(*world.sim);
        world.desktop->startInputWatch(reports.callback());
        ASSERT_TRUE(sim.waitForEnables(1));
        c.act(sim, world.desktop->injector());
        ASSERT_TRUE(sim.sync());
        std::vector<std::string> expected = c.reported;
        expected.push_back("mouse");
        EXPECT_EQ(reports.all(), expected);
        world.desktop->stopInputWatch();
    }
}

TEST(MacInputWatch, ATapTheSystemDisabledIsEnabledAgain) {
    Reports reports;
    auto world = SimDesktop::of<WatchedMac>(watchScene, shortLimits());
    auto& sim = static_cast<WatchedMac&>(*world.sim);
    world.desktop->startInputWatch(reports.callback());
    ASSERT_TRUE(sim.waitForEnables(1));
    sim.apply({{"do", "disableTap"}});
    ASSERT_TRUE(sim.waitForEnables(2));
    sim.apply({{"do", "key"}, {"text", "z"}});
    ASSERT_TRUE(sim.sync());
    EXPECT_EQ(reports.all(), (std::vector<std::string>{"keyboard", "mouse"}));
    world.desktop->stopInputWatch();
}

TEST(MacInputWatch, WithoutATapAPersonIsFoundByTheIdleTime) {
    Reports reports;
    auto world = SimDesktop::of(pollingScene(), shortLimits());
    world.desktop->startInputWatch(reports.callback());
    world.sim->apply({{"do", "key"}, {"text", "z"}});
    ASSERT_TRUE(reports.waitFor(1));
    world.desktop->stopInputWatch();
    // By the key count, or, for a key before the first round, by the idle time.
    for (const auto& kind : reports.all()) EXPECT_TRUE(kind == "keyboard" || kind == "unknown");
}

// The simulated desktop, counting the rounds of a polling watch: each round
// reads the idle time once, so a test can wait for rounds rather than time.
class PolledMac : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;

    double CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                  std::uint32_t eventType) override {
        const double idle = SimulatedMac::CGEventSourceSecondsSinceLastEventType(state, eventType);
        {
            std::lock_guard guard(roundLock);
            ++rounds;
        }
        roundDone.notify_all();
        return idle;
    }

    // Waits until `count` more rounds have read the idle time; false after a minute.
    bool waitForRounds(int count) {
        std::unique_lock guard(roundLock);
        const int until = rounds + count;
        return roundDone.wait_for(guard, 1min, [&] { return rounds >= until; });
    }

  private:
    std::mutex roundLock;  // guards rounds: counted on the watch thread, read by the test
    std::condition_variable roundDone;
    int rounds = 0;
};

// The idle time cannot tell a person's key from the helper's own a few
// milliseconds apart; the system's key count, against the helper's, can.
TEST(MacInputWatch, WithoutATapAPersonsKeyRightAfterTheHelpersIsReported) {
    MacLimits limits = shortLimits();
    limits.input.typingPause = 0.004;
    Reports reports;
    auto world = SimDesktop::of<PolledMac>(pollingScene(), limits);
    auto& sim = static_cast<PolledMac&>(*world.sim);
    world.desktop->startInputWatch(reports.callback());
    // Polled every 0.01 s while the helper types for over 0.1 s.
    EXPECT_EQ(world.desktop->injector().type(std::string(30, 'a'), never()), 30u);
    // Ten whole rounds after the last key, however slow the machine: the
    // first may have begun before it.
    ASSERT_TRUE(sim.waitForRounds(11));
    EXPECT_EQ(reports.size(), 0u) << "the helper's own keys were reported";
    world.desktop->injector().key("a", {});
    world.sim->apply({{"do", "key"}, {"text", "z"}});
    world.desktop->injector().key("b", {});
    ASSERT_TRUE(reports.waitFor(1));
    world.desktop->stopInputWatch();
    EXPECT_EQ(reports.all().front(), "keyboard");
}

// Without a tap, a typing step reads the counts itself right before each
// key: the person's key stops it at once, however far off the watch's next
// round is. At most 2 of the helper's keys may follow the person's.
TEST(MacInputWatch, WithoutATapTypingStopsRightAfterAPersonsKey) {
    MacLimits limits = shortLimits();
    limits.watch.pollInterval = 0.5;  // no round of its own between the keys
    Json scene = Json::parse(pollingScene());
    // The person's key comes inside the helper's fifth.
    scene["reactions"] = {{{"afterKeyEvents", 5}, {"do", "key"}, {"text", "z"}}};
    auto world = SimDesktop::of<PolledMac>(scene.dump(), limits);
    auto& sim = static_cast<PolledMac&>(*world.sim);
    std::atomic<bool> person{false};
    world.desktop->startInputWatch([&](const std::string&) { person = true; });
    ASSERT_TRUE(sim.waitForRounds(1));
    Json typed =
        performIn(*world.desktop, "w1", {{"type", "type_text"}, {"text", std::string(40, 'a')}},
                  [&] { return person.load(); });
    world.desktop->stopInputWatch();
    EXPECT_EQ(typed["status"], "interrupted") << typed.dump();
    int after = -1;
    for (const auto& e : world.sim->eventLog()) {
        if (e.type != mac::kCGEventKeyDown) continue;
        if (e.fromPerson)
            after = 0;
        else if (after >= 0)
            ++after;
    }
    ASSERT_GE(after, 0) << "the person's key never came";
    EXPECT_LE(after, 2);
}

// The watch counts from the moment it is started, not from when its thread
// gets going: a person's key that comes in between is counted as a key.
TEST(MacInputWatch, WithoutATapAPersonsKeyRightAfterTheStartIsCountedAsAKey) {
    Reports reports;
    auto world = SimDesktop::of(pollingScene(), shortLimits());
    world.desktop->startInputWatch(reports.callback());
    world.sim->apply({{"do", "key"}, {"text", "z"}});
    ASSERT_TRUE(reports.waitFor(1));
    world.desktop->stopInputWatch();
    EXPECT_EQ(reports.all().front(), "keyboard");
}

TEST(MacInputWatch, StartAfterStopOrStartAgainReportsOnlyToTheLatest) {
    struct Case {
        const char* name;
        bool tap;
        bool stopFirst;
    };
    const Case cases[] = {
        {"tap, stop then start", true, true},
        {"tap, start again", true, false},
        {"polling, stop then start", false, true},
        {"polling, start again", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports first, second;
        auto world = SimDesktop::of<WatchedMac>(c.tap ? watchScene : pollingScene(), shortLimits());
        auto& sim = static_cast<WatchedMac&>(*world.sim);
        world.desktop->startInputWatch(first.callback());
        ASSERT_TRUE(!c.tap || sim.waitForEnables(1));
        if (c.stopFirst) world.desktop->stopInputWatch();
        world.desktop->startInputWatch(second.callback());
        // A new thread makes a new tap; a running one keeps its own.
        ASSERT_TRUE(!c.tap || sim.waitForEnables(c.stopFirst ? 2 : 1));
        sim.apply({{"do", "key"}, {"text", "z"}});
        ASSERT_TRUE(c.tap ? sim.sync() : second.waitFor(1));
        world.desktop->stopInputWatch();
        EXPECT_EQ(first.size(), 0u);
        if (c.tap) {
            EXPECT_EQ(second.all(), (std::vector<std::string>{"keyboard", "mouse"}));
        }
    }
}

// Holds the watch thread as it first enables its tap until a stop has
// stopped the thread's run loop (or, when the stop finds nothing to stop,
// briefly): a stop that comes while the watch is still setting up.
class SlowTapSetUp : public WatchedMac {
  public:
    using WatchedMac::WatchedMac;

    void CGEventTapEnable(const mac::MachPortRef& tap, bool enable) override {
        if (enable) {
            std::unique_lock guard(setUpLock);
            if (!reached) {
                reached = true;
                setUp.notify_all();
                setUp.wait_for(guard, 200ms, [&] { return runLoopStopped; });
            }
        }
        WatchedMac::CGEventTapEnable(tap, enable);
        std::lock_guard guard(setUpLock);
        lastEnable = enable;
    }
    void CFRunLoopStop(const mac::RunLoopRef& loop) override {
        WatchedMac::CFRunLoopStop(loop);
        {
            std::lock_guard guard(setUpLock);
            runLoopStopped = true;
        }
        setUp.notify_all();
    }

    bool waitUntilEnabling() {
        std::unique_lock guard(setUpLock);
        return setUp.wait_for(guard, 1min, [&] { return reached; });
    }
    bool tapLeftEnabled() {
        std::lock_guard guard(setUpLock);
        return lastEnable;
    }

  private:
    std::mutex setUpLock;  // guards the flags: set on the watch thread and the test's
    std::condition_variable setUp;
    bool reached = false;
    bool runLoopStopped = false;
    bool lastEnable = false;
};

TEST(MacInputWatch, AStopWhileTheTapIsSetUpLeavesItDisabled) {
    Reports reports;
    auto world = SimDesktop::of<SlowTapSetUp>(watchScene, shortLimits());
    auto& sim = static_cast<SlowTapSetUp&>(*world.sim);
    world.desktop->startInputWatch(reports.callback());
    ASSERT_TRUE(sim.waitUntilEnabling());
    world.desktop->stopInputWatch();
    EXPECT_FALSE(sim.tapLeftEnabled());
}

// Typing into Notes' field, stopped by the person's key after the helper's
// `keys`th key press; with a tap, or polling the idle time. Polling passes
// over input within 0.05 s of the helper's own, so that person waits longer.
std::string typingScene(int keys, bool polling) {
    Json scene = Json::parse(watchScene);
    scene["person"] = {{{"afterKeyEvents", keys}, {"do", "key"}, {"text", "Z"}}};
    if (polling) {
        scene["system"] = {{"eventTap", "fail"}};
        scene["person"][0]["after"] = 0.055;
    }
    return scene.dump();
}

// Performs type_text with a stop check that a person's input sets, as the
// lease does; a tap is in place before the first character is typed.
Json typeWhileWatched(SimDesktop& world, const std::string& text, bool tap) {
    auto personTookOver = std::make_shared<std::atomic<bool>>(false);
    world.desktop->startInputWatch(
        [personTookOver](const std::string&) { *personTookOver = true; });
    if (tap && !static_cast<WatchedMac&>(*world.sim).waitForEnables(1)) {
        world.desktop->stopInputWatch();
        ADD_FAILURE() << "the tap was never enabled";
        return nullptr;
    }
    Json outcome = performIn(*world.desktop, "w1", {{"type", "type_text"}, {"text", text}},
                             [personTookOver] { return personTookOver->load(); });
    world.desktop->stopInputWatch();
    return outcome;
}

TEST(MacInterruption, APersonsKeyStopsTypingPartWay) {
    for (bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "tap");
        MacLimits limits = shortLimits();
        limits.input.typingPause = polling ? 0.1 : 0.005;
        auto world = SimDesktop::of<WatchedMac>(typingScene(5, polling), limits);
        const std::string text(polling ? 12 : 40, 'a');
        Json outcome = typeWhileWatched(world, text, !polling);
        EXPECT_EQ(outcome["status"], "interrupted");
        EXPECT_EQ(outcome["details"]["of"], text.size());
        const int sent = outcome["details"].value("sent", -1);
        EXPECT_GE(sent, 5);
        EXPECT_LT(sent, static_cast<int>(text.size()));
        // The field holds what was typed and the person's key among it.
        std::string value = valueIn(*world.desktop, "w1", "Field");
        EXPECT_EQ(std::count(value.begin(), value.end(), 'a'), sent);
        EXPECT_EQ(std::count(value.begin(), value.end(), 'Z'), 1);
    }
}

TEST(MacMeasure, CharactersTypedAfterAPersonsKey) {
    constexpr int runs = 50;
    struct Pace {
        double typingPause;
        std::size_t length;
    };
    // The platform's 4 ms pause, and none at all, where only the watch's own
    // delay keeps the typing going.
    for (const Pace pace : {Pace{Injector::Timing{}.typingPause, 64}, Pace{0, 3000}}) {
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> keyCount(4, 40);
        std::vector<int> late;
        for (int run = 0; run < runs; ++run) {
            MacLimits limits = shortLimits();
            limits.input.typingPause = pace.typingPause;
            auto world = SimDesktop::of<WatchedMac>(typingScene(keyCount(random), false), limits);
            Json outcome = typeWhileWatched(world, std::string(pace.length, 'a'), true);
            // The helper's key presses that reached the desktop after the person's.
            auto events = world.sim->eventLog();
            auto person = std::find_if(events.begin(), events.end(),
                                       [](const sim::PostedEvent& e) { return e.fromPerson; });
            if (outcome["status"] != "interrupted" || person == events.end()) continue;
            late.push_back(static_cast<int>(std::count_if(person, events.end(), [](const auto& e) {
                return !e.fromPerson && e.type == mac::kCGEventKeyDown;
            })));
        }
        ASSERT_FALSE(late.empty());
        std::sort(late.begin(), late.end());
        std::printf(
            "[ measured ] characters typed after a person's key reached the tap, typing pause "
            "%.0f ms, %zu of %d runs stopped: median %d, worst %d\n",
            pace.typingPause * 1e3, late.size(), runs, late[late.size() / 2], late.back());
    }
}

}  // namespace
}  // namespace quill::testing
