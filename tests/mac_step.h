// One step carried out by the macOS layer on a simulated desktop, the way the
// act pipeline does it: the window is observed, the action's element is
// looked up in that observation, and perform gets the target and a stop
// check. Outcomes and errors come back as one JSON object, so a table of
// cases can say what it expects in one line; posted events come back as short
// lines ("keyDown 36 +cmd", "leftMouseUp (20,30) #2").
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "core/desktop/observation.h"
#include "core/envelope.h"
#include "sim_desktop.h"

namespace quill::testing {

// Every limit short, so a refusal after a wait costs a test a fraction of a second.
inline MacLimits shortLimits() {
    MacLimits limits = quickLimits();
    limits.frontmostWait = 0.1;
    limits.frontmostPoll = 0.01;
    limits.listWait = 0.3;
    limits.listPoll = 0.01;
    limits.focusSettle = 0.05;
    limits.focusPoll = 0.005;
    limits.goToFolderWait = 0.2;
    limits.goToFolderPoll = 0.01;
    limits.pathSettle = 0;
    limits.confirmSettle = 0;
    limits.input.typingPause = 0;
    limits.input.clickSettle = 0;
    limits.watch.pollInterval = 0.01;
    return limits;
}

inline const RawNode* findNode(const RawNode& node,
                               const std::function<bool(const RawNode&)>& match) {
    if (match(node)) return &node;
    for (const auto& child : node.children)
        if (const RawNode* found = findNode(*child, match)) return found;
    return nullptr;
}

inline const RawNode* named(const RawNode& root, const std::string& name) {
    return findNode(root, [&](const RawNode& n) { return n.name == name; });
}

inline Element elementOf(const RawNode& node) {
    return Element(std::static_pointer_cast<const mac::ElementObject>(node.handle));
}

// An action as the broker writes it. Any "elementId" is kept as it is: the
// tests below use it to name the target node by its name.
inline Action actionOf(const Json& action) {
    Json envelope = {{"runId", "r"},
                     {"stepId", "s"},
                     {"idempotencyKey", "k"},
                     {"leaseId", "L"},
                     {"windowId", "w1"},
                     {"observationVersion", "o1-0000000000000000"},
                     {"expiresAt", "2030-01-01T00:00:00.000Z"},
                     {"clearedKinds", Json::array()}};
    return parseAct({{"envelope", envelope}, {"action", action}}).action;
}

inline Json errorJson(const HelperError& error) {
    Json out = {{"code", std::string(wireName(error.code()))},
                {"message", error.message()},
                {"status", std::string(wireName(error.status()))}};
    if (!error.details().empty()) out["details"] = error.details();
    return out;
}

// {"method", "status", "readback"?, "details"?} of an outcome, or
// {"code", "message", "status", "details"?} of the error thrown instead.
inline Json outcomeOf(const std::function<PerformOutcome()>& perform) {
    try {
        PerformOutcome outcome = perform();
        Json out = {{"method", outcome.method}, {"status", std::string(wireName(outcome.status))}};
        if (outcome.readback) out["readback"] = *outcome.readback;
        if (!outcome.details.empty()) out["details"] = outcome.details;
        return out;
    } catch (const HelperError& error) {
        return errorJson(error);
    }
}

// The same for a call that answers nothing: null when it returned.
inline Json errorOf(const std::function<void()>& call) {
    try {
        call();
        return nullptr;
    } catch (const HelperError& error) {
        return errorJson(error);
    }
}

inline std::function<bool()> never() {
    return [] { return false; };
}

// A stop check that answers false `calls` times, then true.
inline std::function<bool()> stopAfter(int calls) {
    auto asked = std::make_shared<int>(0);
    return [asked, calls] { return (*asked)++ >= calls; };
}

// Observes the window and performs the action in it; the action's
// "elementId" is the name of its target.
// What a step may press besides its target, as the act pipeline answers it.
using MayPress =
    std::function<std::optional<HelperError>(const std::string& role, const std::string& name)>;

inline Json performIn(MacDesktop& desktop, const std::string& windowId, const Json& action,
                      std::function<bool()> shouldStop = never(), MayPress mayPress = {}) {
    Observation observation(desktop.snapshot(windowId, 40, 1500), 1, false, false);
    Action parsed = actionOf(action);
    const RawNode* target = nullptr;
    if (parsed.elementId) {
        target = named(observation.root(), *parsed.elementId);
        EXPECT_NE(target, nullptr) << "no element named " << *parsed.elementId;
    }
    ActContext context{observation, target, std::move(shouldStop), std::move(mayPress)};
    return outcomeOf([&] { return desktop.perform(parsed, context); });
}

// The value of the element with that name, as a fresh reading of the window shows it.
inline std::string valueIn(MacDesktop& desktop, const std::string& windowId,
                           const std::string& name) {
    RawSnapshot snapshot = desktop.snapshot(windowId, 40, 1500);
    const RawNode* node = named(*snapshot.root, name);
    EXPECT_NE(node, nullptr) << "no element named " << name;
    return node ? node->value.value_or("") : "";
}

inline std::string eventTypeName(std::uint32_t type) {
    switch (type) {
        case mac::kCGEventLeftMouseDown:
            return "leftMouseDown";
        case mac::kCGEventLeftMouseUp:
            return "leftMouseUp";
        case mac::kCGEventRightMouseDown:
            return "rightMouseDown";
        case mac::kCGEventRightMouseUp:
            return "rightMouseUp";
        case mac::kCGEventMouseMoved:
            return "mouseMoved";
        case mac::kCGEventKeyDown:
            return "keyDown";
        case mac::kCGEventKeyUp:
            return "keyUp";
        case mac::kCGEventFlagsChanged:
            return "flagsChanged";
        case mac::kCGEventScrollWheel:
            return "scrollWheel";
    }
    return "type" + std::to_string(type);
}

inline std::string number(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// One posted event as a short line: its type, then for keys the code, any
// text and the modifier flags, for the mouse the point and click state, for
// the wheel the point and both wheel values.
inline std::string describe(const sim::PostedEvent& e) {
    std::string out = eventTypeName(e.type);
    const bool key = e.type == mac::kCGEventKeyDown || e.type == mac::kCGEventKeyUp ||
                     e.type == mac::kCGEventFlagsChanged;
    if (key) {
        out += " " + std::to_string(e.keyCode);
        if (!e.text.empty()) {
            std::string text;
            icu::UnicodeString(reinterpret_cast<const UChar*>(e.text.data()),
                               static_cast<int32_t>(e.text.size()))
                .toUTF8String(text);
            out += " \"" + text + "\"";
        }
    } else {
        out += " (" + number(e.point.x) + "," + number(e.point.y) + ")";
    }
    if (e.type == mac::kCGEventScrollWheel)
        out += " " + std::to_string(e.wheel1) + "," + std::to_string(e.wheel2);
    if (e.clickState) out += " #" + std::to_string(e.clickState);
    const std::pair<std::uint64_t, const char*> flags[] = {{mac::kCGEventFlagMaskCommand, "cmd"},
                                                           {mac::kCGEventFlagMaskControl, "ctrl"},
                                                           {mac::kCGEventFlagMaskAlternate, "alt"},
                                                           {mac::kCGEventFlagMaskShift, "shift"}};
    for (const auto& [flag, name] : flags)
        if (e.flags & flag) out += std::string(" +") + name;
    return out;
}

inline std::vector<std::string> describe(const std::vector<sim::PostedEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

// The simulated desktop, telling when an event tap is switched on (a person's
// input reaches only an enabled tap, so a test waits for it before acting)
// and when a tap has handed on everything delivered to it so far.
class WatchedMac : public SimulatedMac {
  public:
    using SimulatedMac::SimulatedMac;

    mac::MachPortRef CGEventTapCreate(std::uint32_t tap, std::uint32_t place, std::uint32_t options,
                                      std::uint64_t mask, TapCallback callback) override {
        return SimulatedMac::CGEventTapCreate(
            tap, place, options, mask,
            [this, callback](std::uint32_t type, const mac::EventRef& event) {
                callback(type, event);
                if (type == mac::kCGEventMouseMoved &&
                    SimulatedMac::CGEventGetLocation(event) == barrier)
                    note([&] { ++barriersSeen; });
            });
    }

    void CGEventTapEnable(const mac::MachPortRef& tap, bool enable) override {
        SimulatedMac::CGEventTapEnable(tap, enable);
        if (enable) note([&] { ++enables; });
    }

    // Waits until taps were enabled `count` times in all; false after a minute.
    bool waitForEnables(int count) {
        std::unique_lock guard(noteLock);
        return noted.wait_for(guard, std::chrono::minutes(1), [&] { return enables >= count; });
    }

    // A person moves the pointer to a far corner; waits until a tap has
    // handed that move on, and so every event delivered before it. The watch
    // reports the move as "mouse".
    bool sync() {
        int expected = 0;
        {
            std::lock_guard guard(noteLock);
            expected = ++barriersSent;
        }
        apply({{"do", "move"}, {"point", {barrier.x, barrier.y}}});
        std::unique_lock guard(noteLock);
        return noted.wait_for(guard, std::chrono::minutes(1),
                              [&] { return barriersSeen >= expected; });
    }

  private:
    static constexpr mac::CGPoint barrier{-9999, -9999};

    void note(const std::function<void()>& change) {
        {
            std::lock_guard guard(noteLock);
            change();
        }
        noted.notify_all();
    }

    std::mutex noteLock;  // guards the counts: set on the watch thread, read by the test
    std::condition_variable noted;
    int enables = 0;
    int barriersSent = 0;
    int barriersSeen = 0;
};

// What a watch reported, in order; safe to fill from the watch thread.
class Reports {
  public:
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& kind) {
            {
                std::lock_guard guard(lock);
                kinds.push_back(kind);
            }
            changed.notify_all();
        };
    }
    // Waits until `count` reports came in; false after a minute.
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(1),
                                [&] { return kinds.size() >= count; });
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return kinds;
    }
    std::size_t size() {
        std::lock_guard guard(lock);
        return kinds.size();
    }

  private:
    std::mutex lock;  // guards kinds: appended on the watch thread, read by the test
    std::condition_variable changed;
    std::vector<std::string> kinds;
};

}  // namespace quill::testing
