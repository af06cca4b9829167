#include "mac/injector.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <unicode/unistr.h>

#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"
#include "mac/key_codes.h"

namespace quill::mac {
namespace {

HelperError cannotCreate() {
    return HelperError(ErrorCode::actionFailed, "could not create the input event",
                       ResultStatus::failed);
}

std::uint64_t flagsOf(const std::vector<std::string>& modifiers) {
    std::uint64_t flags = 0;
    for (const auto& m : modifiers) {
        if (m == "cmd") flags |= kCGEventFlagMaskCommand;
        if (m == "ctrl") flags |= kCGEventFlagMaskControl;
        if (m == "alt") flags |= kCGEventFlagMaskAlternate;
        if (m == "shift") flags |= kCGEventFlagMaskShift;
    }
    return flags;
}

std::u16string utf16(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

// Halves away from zero, then at most 50 lines either way.
std::int32_t wheelLines(double amount) {
    double lines = std::round(amount);
    if (!std::isfinite(lines)) lines = amount > 0 ? 50 : -50;
    return static_cast<std::int32_t>(std::clamp(lines, -50.0, 50.0));
}

}  // namespace

Injector::Injector(std::shared_ptr<MacServices> services_, Timing timing_)
    : services(std::move(services_)), timing(timing_) {
    source = services->CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    // Without a source, events are made without one; they still carry the marker.
    if (source) services->CGEventSourceSetUserData(source, marker);
}

TimePoint Injector::lastInjection() const {
    std::lock_guard guard(lock);
    return lastInjection_;
}

CGPoint Injector::lastPoint() const {
    std::lock_guard guard(lock);
    return lastPoint_;
}

std::uint32_t Injector::posted(std::uint32_t type) const {
    std::lock_guard guard(lock);
    auto found = postedByType.find(type);
    return found == postedByType.end() ? 0 : found->second;
}

void Injector::post(const EventRef& event, std::optional<CGPoint> point) {
    services->CGEventSetIntegerValueField(event, kCGEventSourceUserData, marker);
    const std::uint32_t type = services->CGEventGetType(event);
    {
        // Taken before the post, so an echo never sees a later time than its
        // event, nor a count that leaves its event out.
        std::lock_guard guard(lock);
        lastInjection_ = services->now();
        if (point) lastPoint_ = *point;
        ++postedByType[type];
    }
    services->CGEventPost(kCGHIDEventTap, event);
}

void Injector::key(const std::string& name, const std::vector<std::string>& modifiers) {
    const std::uint64_t flags = flagsOf(modifiers);
    if (auto code = keyCode(lowerCase(name))) {
        EventRef down = services->CGEventCreateKeyboardEvent(source, *code, true);
        EventRef up = services->CGEventCreateKeyboardEvent(source, *code, false);
        if (down) services->CGEventSetFlags(down, flags);
        if (up) services->CGEventSetFlags(up, flags);
        if (!down) throw cannotCreate();
        post(down, std::nullopt);
        // A key left pressed in the app's view is the platform's to resolve.
        if (!up) throw cannotCreate();
        post(up, std::nullopt);
        return;
    }
    if (graphemeCount(name) == 1 && (flags & ~kCGEventFlagMaskShift) == 0) {
        character(name);
        return;
    }
    throw HelperError(ErrorCode::actionUnsupported, "no key named " + name, ResultStatus::refused);
}

void Injector::character(const std::string& text) {
    const std::u16string units = utf16(text);
    for (bool down : {true, false}) {
        EventRef event = services->CGEventCreateKeyboardEvent(source, 0, down);
        if (!event) throw cannotCreate();
        services->CGEventKeyboardSetUnicodeString(event, units);
        post(event, std::nullopt);
    }
}

Injector::Typed Injector::typeGuarded(const std::string& text,
                                      const std::function<bool()>& shouldStop,
                                      const FocusGuard& guard) {
    Typed typed;
    std::size_t inRun = timing.keysPerCheck;  // the first key starts a run
    TimePoint runStarted = services->now();
    const auto runTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(timing.keyRunTime));
    for (const std::string& c : graphemes(text)) {
        if (shouldStop()) return typed;
        const bool isReturn = c == "\n" || c == "\r" || c == "\r\n";
        const bool isTab = c == "\t";
        const bool moves = isReturn || isTab;
        const bool presses = moves || c == " ";
        // A key that can press or move something starts a run of its own.
        if (guard.beforeKeys &&
            (presses || inRun >= timing.keysPerCheck || services->now() - runStarted >= runTime)) {
            if ((typed.stoppedBy = guard.beforeKeys())) return typed;
            inRun = 0;
            runStarted = services->now();
        }
        if (presses && guard.beforePressingKey)
            if ((typed.stoppedBy = guard.beforePressingKey(isReturn ? "return"
                                                           : isTab  ? "tab"
                                                                    : "space")))
                return typed;
        if (moves && guard.beforeKey) guard.beforeKey();
        if (isReturn)
            key("return", {});
        else if (isTab)
            key("tab", {});
        else
            character(c);
        services->sleep(timing.typingPause);
        ++typed.sent;
        ++inRun;
        if (moves) {
            if (guard.afterKey && !guard.afterKey()) return typed;
            inRun = timing.keysPerCheck;  // the focus may have moved: check again
        }
    }
    return typed;
}

std::size_t Injector::type(const std::string& text, const std::function<bool()>& shouldStop) {
    return typeGuarded(text, shouldStop, FocusGuard{}).sent;
}

bool Injector::click(CGPoint at, const std::string& button, std::int64_t count,
                     const std::function<bool()>& shouldStop,
                     const std::function<void()>& beforePress) {
    const bool right = button == "right";
    const std::uint32_t down = right ? kCGEventRightMouseDown : kCGEventLeftMouseDown;
    const std::uint32_t up = right ? kCGEventRightMouseUp : kCGEventLeftMouseUp;
    const std::uint32_t number = right ? kCGMouseButtonRight : kCGMouseButtonLeft;

    EventRef move = services->CGEventCreateMouseEvent(source, kCGEventMouseMoved, at, number);
    if (!move) throw cannotCreate();
    post(move, at);
    // The app sees the pointer arrive before the press.
    services->sleep(timing.clickSettle);
    if (shouldStop()) return false;
    if (beforePress) beforePress();
    for (std::int64_t i = 1; i <= count; ++i) {
        EventRef pressed = services->CGEventCreateMouseEvent(source, down, at, number);
        EventRef released = services->CGEventCreateMouseEvent(source, up, at, number);
        if (pressed) services->CGEventSetIntegerValueField(pressed, kCGMouseEventClickState, i);
        if (released) services->CGEventSetIntegerValueField(released, kCGMouseEventClickState, i);
        if (!pressed) throw cannotCreate();
        post(pressed, at);
        if (!released) throw cannotCreate();
        post(released, at);
        if (i == count) return true;
        if (shouldStop()) return false;
    }
    return true;
}

void Injector::scroll(CGPoint at, double dx, double dy) {
    EventRef move =
        services->CGEventCreateMouseEvent(source, kCGEventMouseMoved, at, kCGMouseButtonLeft);
    if (!move) throw cannotCreate();
    post(move, at);
    EventRef wheel = services->CGEventCreateScrollWheelEvent2(source, kCGScrollEventUnitLine, 2,
                                                              -wheelLines(dy), -wheelLines(dx), 0);
    if (!wheel) throw cannotCreate();
    post(wheel, at);
}

}  // namespace quill::mac
