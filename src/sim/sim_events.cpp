// Synthetic events: making and posting them, the event taps that see them,
// run loops and the idle clock. What an event does to the apps is
// event_delivery's.
#include "sim/sim_events.h"

#include "sim/sim_scheduler.h"
#include "sim/world_changes.h"

namespace quill::sim {

SimEvents::SimEvents(SimState& state_, SimScheduler& scheduler_, WorldChanges& changes_,
                     MacServices& services_)
    : state(state_), scheduler(scheduler_), changes(changes_), services(services_) {}

std::vector<PostedEvent> SimEvents::eventLog() const {
    std::lock_guard guard(state.lock);
    return state.world.events;
}

EventSourceRef SimEvents::CGEventSourceCreate(std::int32_t sourceState) {
    if (sourceState != kCGEventSourceStateHIDSystemState)
        strict("CGEventSourceCreate with another state");
    return std::make_shared<SimSource>();
}

void SimEvents::CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) {
    auto* s = dynamic_cast<SimSource*>(source.get());
    if (!s) strict("CGEventSourceSetUserData of something that is not a source");
    s->userData = data;
}

namespace {

SimEvent& eventOf(const EventRef& event) {
    auto* e = dynamic_cast<SimEvent*>(event.get());
    if (!e) strict("an event call on something that is not an event");
    return *e;
}

std::shared_ptr<SimEvent> newEvent(const EventSourceRef& source, std::uint32_t type) {
    auto e = std::make_shared<SimEvent>();
    e->event.type = type;
    if (auto* s = dynamic_cast<SimSource*>(source.get()))
        e->fields[kCGEventSourceUserData] = s->userData;
    return e;
}

}  // namespace

EventRef SimEvents::CGEventCreateKeyboardEvent(const EventSourceRef& source,
                                               std::uint16_t virtualKey, bool keyDown) {
    auto e = newEvent(source, keyDown ? kCGEventKeyDown : kCGEventKeyUp);
    e->event.keyCode = virtualKey;
    return e;
}

void SimEvents::CGEventKeyboardSetUnicodeString(const EventRef& event,
                                                const std::u16string& units) {
    eventOf(event).event.text = units;
}

void SimEvents::CGEventSetFlags(const EventRef& event, std::uint64_t flags) {
    eventOf(event).event.flags = flags;
}

EventRef SimEvents::CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                            CGPoint point, std::uint32_t button) {
    if (button > 31) strict("a mouse button past 31");
    auto e = newEvent(source, type);
    e->event.point = point;
    return e;
}

EventRef SimEvents::CGEventCreateScrollWheelEvent2(const EventSourceRef& source,
                                                   std::uint32_t units, std::uint32_t wheelCount,
                                                   std::int32_t wheel1, std::int32_t wheel2,
                                                   std::int32_t) {
    if (units > 1 || wheelCount < 1 || wheelCount > 3) strict("a scroll event it does not model");
    auto e = newEvent(source, kCGEventScrollWheel);
    e->event.wheel1 = wheel1;
    e->event.wheel2 = wheelCount > 1 ? wheel2 : 0;
    return e;
}

void SimEvents::CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                            std::int64_t value) {
    eventOf(event).fields[field] = value;
}

std::int64_t SimEvents::CGEventGetIntegerValueField(const EventRef& event, std::uint32_t field) {
    auto& fields = eventOf(event).fields;
    auto found = fields.find(field);
    return found == fields.end() ? 0 : found->second;
}

std::uint32_t SimEvents::CGEventGetType(const EventRef& event) {
    return eventOf(event).event.type;
}

CGPoint SimEvents::CGEventGetLocation(const EventRef& event) {
    return eventOf(event).event.point;
}

void SimEvents::CGEventPost(std::uint32_t tap, const EventRef& event) {
    if (tap != kCGHIDEventTap) strict("CGEventPost at another tap");
    SimEvent& e = eventOf(event);
    PostedEvent posted = e.event;
    posted.clickState =
        e.fields.count(kCGMouseEventClickState) ? e.fields[kCGMouseEventClickState] : 0;
    posted.userData = e.fields.count(kCGEventSourceUserData) ? e.fields[kCGEventSourceUserData] : 0;
    if (posted.type == kCGEventScrollWheel) {
        std::lock_guard guard(state.lock);
        posted.point = state.world.cursor;
    }
    Deferred deferred;
    {
        std::lock_guard guard(state.lock);
        changes.deliver(posted, deferred);
    }
    changes.finish(deferred);
}

// --- Event taps and run loops ---

MachPortRef SimEvents::CGEventTapCreate(std::uint32_t tap, std::uint32_t place,
                                        std::uint32_t options, std::uint64_t eventsOfInterest,
                                        MacServices::TapCallback callback) {
    if (tap != kCGSessionEventTap || place != kCGHeadInsertEventTap ||
        options != kCGEventTapOptionListenOnly)
        strict("an event tap other than a listen-only session tap at the head");
    std::lock_guard guard(state.lock);
    if (state.world.tapFails || !state.world.granted.at("input_monitoring")) return nullptr;
    auto port = std::make_shared<SimTap>();
    port->mask = eventsOfInterest;
    port->callback = std::move(callback);
    state.world.taps.push_back(port);
    return port;
}

void SimEvents::CGEventTapEnable(const MachPortRef& tap, bool enable) {
    auto port = std::dynamic_pointer_cast<SimTap>(tap);
    if (!port) strict("CGEventTapEnable of something that is not a tap");
    std::lock_guard guard(state.lock);
    port->enabled = enable;
}

RunLoopSourceRef SimEvents::CFMachPortCreateRunLoopSource(const MachPortRef& port) {
    auto tap = std::dynamic_pointer_cast<SimTap>(port);
    if (!tap) strict("CFMachPortCreateRunLoopSource of something that is not a tap");
    auto source = std::make_shared<SimTapSource>();
    source->tap = tap;
    return source;
}

RunLoopRef SimEvents::CFRunLoopGetCurrent() {
    thread_local std::map<const void*, std::shared_ptr<SimRunLoop>> loops;
    auto& loop = loops[state.owner];
    if (!loop) loop = std::make_shared<SimRunLoop>();
    return loop;
}

void SimEvents::CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source) {
    auto loop = std::dynamic_pointer_cast<SimRunLoop>(runLoop);
    auto tapSource = std::dynamic_pointer_cast<SimTapSource>(source);
    if (!loop || !tapSource) strict("CFRunLoopAddSource of something that is not a tap's source");
    std::lock_guard guard(state.lock);
    tapSource->tap->runLoop = loop;
}

void SimEvents::CFRunLoopRun() {
    if (std::this_thread::get_id() == state.mainThread) scheduler.startTimeline();
    auto loop = std::static_pointer_cast<SimRunLoop>(services.CFRunLoopGetCurrent());
    std::unique_lock guard(loop->lock);
    for (;;) {
        loop->wake.wait(guard, [&] { return loop->stopped || !loop->tasks.empty(); });
        if (loop->stopped) {
            loop->stopped = false;
            return;
        }
        auto task = std::move(loop->tasks.front());
        loop->tasks.pop_front();
        guard.unlock();
        task();
        guard.lock();
    }
}

void SimEvents::CFRunLoopStop(const RunLoopRef& runLoop) {
    auto loop = std::dynamic_pointer_cast<SimRunLoop>(runLoop);
    if (!loop) strict("CFRunLoopStop of something that is not a run loop");
    {
        std::lock_guard guard(loop->lock);
        loop->stopped = true;
    }
    loop->wake.notify_all();
}

double SimEvents::CGEventSourceSecondsSinceLastEventType(std::int32_t sourceState,
                                                         std::uint32_t eventType) {
    if (sourceState != kCGEventSourceStateHIDSystemState || eventType != kCGAnyInputEventType)
        strict("an idle time other than the hardware state's for any input");
    std::lock_guard guard(state.lock);
    return std::chrono::duration<double>(state.clock->now() - state.world.lastHardware).count();
}

std::uint32_t SimEvents::CGEventSourceCounterForEventType(std::int32_t sourceState,
                                                          std::uint32_t eventType) {
    if (sourceState != kCGEventSourceStateHIDSystemState)
        strict("an event count other than the hardware state's");
    std::lock_guard guard(state.lock);
    auto found = state.world.eventCounts.find(eventType);
    return found == state.world.eventCounts.end() ? 0 : found->second;
}

}  // namespace quill::sim
