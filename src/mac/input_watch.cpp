#include "mac/input_watch.h"

#include <cmath>
#include <map>

#include "core/desktop/threads.h"

namespace quill::mac {
namespace {

// What each watched event type is reported as. Key-up and mouse-up events
// are not watched.
struct Watched {
    std::uint32_t type;
    const char* kind;
};
constexpr Watched watched[] = {
    {kCGEventKeyDown, "keyboard"},       {kCGEventFlagsChanged, "keyboard"},
    {kCGEventLeftMouseDown, "mouse"},    {kCGEventRightMouseDown, "mouse"},
    {kCGEventOtherMouseDown, "mouse"},   {kCGEventMouseMoved, "mouse"},
    {kCGEventLeftMouseDragged, "mouse"}, {kCGEventRightMouseDragged, "mouse"},
    {kCGEventScrollWheel, "mouse"},
};

double secondsBetween(TimePoint a, TimePoint b) {
    if (a == TimePoint::min()) return 1e9;  // nothing injected yet
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::uint64_t InputWatch::eventMask() {
    std::uint64_t mask = 0;
    for (const auto& w : watched) mask |= std::uint64_t{1} << w.type;
    return mask;
}

InputWatch::InputWatch(std::shared_ptr<MacServices> services_, const Injector& injector_,
                       Timing timing_)
    : services(std::move(services_)), injector(injector_), timing(timing_) {}

InputWatch::~InputWatch() {
    stop();
}

InputWatch::EventCount InputWatch::countNow(std::uint32_t type) const {
    // The system's count first: ours is counted before each post, so it
    // never trails the system's, and our own events never look like a person.
    const std::uint32_t system =
        services->CGEventSourceCounterForEventType(kCGEventSourceStateHIDSystemState, type);
    return EventCount{system, injector.posted(type)};
}

InputWatch::EventCounts InputWatch::countsNow() const {
    EventCounts counts;
    for (const auto& w : watched) counts[w.type] = countNow(w.type);
    return counts;
}

void InputWatch::start(std::function<void(const std::string&)> callback) {
    {
        std::lock_guard guard(lock);
        onHuman = std::move(callback);
        if (thread.joinable()) return;
    }
    // Counted here, on the request queue, where none of our events is on its
    // way: taken on the watch thread while a step types, a key posted but not
    // yet counted by the system would later look like a person's. Without the
    // lock: the counts are the platform's to answer.
    EventCounts from = countsNow();
    std::lock_guard guard(lock);
    // A stop from another thread meanwhile, or another start, wins.
    if (thread.joinable() || !onHuman) return;
    const std::uint64_t mine = ++generation;
    std::weak_ptr<InputWatch> weak = weak_from_this();
    thread = std::thread([weak, mine, from = std::move(from)]() mutable {
        nameThisThread("quillmere.input-watch");
        if (auto self = weak.lock()) self->run(mine, std::move(from));
    });
}

void InputWatch::stop() {
    std::thread ending;
    RunLoopRef loop;
    MachPortRef installed;
    {
        std::lock_guard guard(lock);
        onHuman = nullptr;
        polling = false;
        ++generation;  // a thread that has not installed its tap yet sees it
        ending = std::move(thread);
        loop = std::move(runLoop);
        installed = std::move(tap);
    }
    if (installed) services->CGEventTapEnable(installed, false);
    if (loop) services->CFRunLoopStop(loop);
    // Joined outside the lock: the thread may be reporting, which reads it.
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id())
        ending.join();
    else if (ending.joinable())
        ending.detach();
}

void InputWatch::run(std::uint64_t mine, EventCounts from) {
    std::weak_ptr<InputWatch> weak = weak_from_this();
    MachPortRef made = services->CGEventTapCreate(
        kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, eventMask(),
        [weak](std::uint32_t type, const EventRef& event) {
            if (auto self = weak.lock()) self->onEvent(type, event);
        });
    if (!made) {
        poll(mine, std::move(from));
        return;
    }
    RunLoopSourceRef source = services->CFMachPortCreateRunLoopSource(made);
    RunLoopRef loop = services->CFRunLoopGetCurrent();
    // Enabled before it is handed over: a stop that took it while this
    // thread was still setting up would find its disabling undone.
    services->CFRunLoopAddSource(loop, source);
    services->CGEventTapEnable(made, true);
    bool stopped = false;
    {
        std::lock_guard guard(lock);
        stopped = generation != mine;
        if (!stopped) {
            tap = made;
            runLoop = loop;
        }
    }
    // Stopped before the tap was in place: nothing to run.
    if (stopped) {
        services->CGEventTapEnable(made, false);
        return;
    }
    services->CFRunLoopRun();
}

void InputWatch::onEvent(std::uint32_t type, const EventRef& event) {
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        // The system disables a tap whose callback was slow; watching goes on.
        MachPortRef current;
        {
            std::lock_guard guard(lock);
            current = tap;
        }
        if (current) services->CGEventTapEnable(current, true);
        return;
    }
    if (isEcho(event)) return;
    const char* kind = "mouse";
    for (const auto& w : watched)
        if (w.type == type) kind = w.kind;
    report(kind);
}

void InputWatch::report(const char* kind) {
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard guard(lock);
        callback = onHuman;
    }
    if (callback) callback(kind);
}

bool InputWatch::isEcho(const EventRef& event) const {
    if (services->CGEventGetIntegerValueField(event, kCGEventSourceUserData) == Injector::marker)
        return true;
    if (services->CGEventGetType(event) != kCGEventMouseMoved) return false;
    const TimePoint last = injector.lastInjection();
    const CGPoint at = injector.lastPoint();
    const CGPoint location = services->CGEventGetLocation(event);
    return secondsBetween(last, services->now()) < timing.echoWindow &&
           std::fabs(location.x - at.x) < timing.echoDistance &&
           std::fabs(location.y - at.y) < timing.echoDistance;
}

const char* InputWatch::countedPerson(std::uint64_t mine) {
    // Read without the lock: the counts are the platform's to answer.
    const EventCounts now = countsNow();
    std::lock_guard guard(lock);
    if (!polling || generation != mine) return nullptr;
    const char* kind = nullptr;
    for (const auto& w : watched) {
        const EventCount& from = pollFrom[w.type];
        const EventCount& at = now.at(w.type);
        // The system counts every event of a type, ours too; the injector
        // counts ours. More than ours is a person, even while the helper
        // types with a few milliseconds between keys, where the idle time
        // cannot tell.
        const std::int64_t more =
            static_cast<std::int64_t>(static_cast<std::uint32_t>(at.system - from.system)) -
            static_cast<std::int64_t>(static_cast<std::uint32_t>(at.own - from.own));
        // Our own events posted but not yet counted by the system make the
        // excess dip for a moment; only a new high is a person.
        std::int64_t& reported = pollReported[w.type];
        if (more > reported) {
            reported = more;
            if (!kind) kind = w.kind;
        }
    }
    return kind;
}

void InputWatch::checkNow() {
    std::uint64_t mine = 0;
    {
        std::lock_guard guard(lock);
        if (!polling) return;  // the tap reports as events come
        mine = generation;
    }
    if (const char* kind = countedPerson(mine)) report(kind);
}

void InputWatch::poll(std::uint64_t mine, EventCounts from) {
    {
        std::lock_guard guard(lock);
        if (generation != mine) return;
        polling = true;
        pollFrom = std::move(from);
        pollReported.clear();
    }
    for (;;) {
        std::function<void(const std::string&)> callback;
        {
            std::lock_guard guard(lock);
            if (!polling || generation != mine || !onHuman) return;
            callback = onHuman;
        }
        const char* kind = countedPerson(mine);
        const double idle = services->CGEventSourceSecondsSinceLastEventType(
            kCGEventSourceStateHIDSystemState, kCGAnyInputEventType);
        const double since = secondsBetween(injector.lastInjection(), services->now());
        // Recent input that did not follow our own last event closely.
        if (!kind && idle < timing.recentInput && idle + timing.ownInputMargin < since)
            kind = "unknown";
        if (kind) callback(kind);
        services->sleep(timing.pollInterval);
    }
}

}  // namespace quill::mac
