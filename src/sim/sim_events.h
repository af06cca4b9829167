// The simulated desktop's synthetic events: making and posting them, the
// listen-only event taps that see them, the run loops the taps deliver to,
// and the idle time and event counts of the hardware state.
//
// Threads: any thread may post. An event changes the world under its lock;
// the taps it reaches are called later on their run loops, without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mac/mac_services.h"
#include "sim/posted_event.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimScheduler;
class WorldChanges;

class SimEvents {
  public:
    // The current run loop is looked up through `services`, so that a
    // subclass standing in for it is heard by CFRunLoopRun too.
    SimEvents(SimState& state, SimScheduler& scheduler, WorldChanges& changes,
              MacServices& services);
    SimEvents(const SimEvents&) = delete;
    SimEvents& operator=(const SimEvents&) = delete;

    // Every event that reached the desktop, the helper's and a person's.
    std::vector<PostedEvent> eventLog() const;

    EventSourceRef CGEventSourceCreate(std::int32_t sourceState);
    void CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data);
    EventRef CGEventCreateKeyboardEvent(const EventSourceRef& source, std::uint16_t virtualKey,
                                        bool keyDown);
    void CGEventKeyboardSetUnicodeString(const EventRef& event, const std::u16string& units);
    void CGEventSetFlags(const EventRef& event, std::uint64_t flags);
    EventRef CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                     CGPoint point, std::uint32_t button);
    EventRef CGEventCreateScrollWheelEvent2(const EventSourceRef& source, std::uint32_t units,
                                            std::uint32_t wheelCount, std::int32_t wheel1,
                                            std::int32_t wheel2, std::int32_t wheel3);
    void CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                     std::int64_t value);
    std::int64_t CGEventGetIntegerValueField(const EventRef& event, std::uint32_t field);
    std::uint32_t CGEventGetType(const EventRef& event);
    CGPoint CGEventGetLocation(const EventRef& event);
    void CGEventPost(std::uint32_t tap, const EventRef& event);

    MachPortRef CGEventTapCreate(std::uint32_t tap, std::uint32_t place, std::uint32_t options,
                                 std::uint64_t eventsOfInterest, MacServices::TapCallback callback);
    void CGEventTapEnable(const MachPortRef& tap, bool enable);
    RunLoopSourceRef CFMachPortCreateRunLoopSource(const MachPortRef& port);
    RunLoopRef CFRunLoopGetCurrent();
    void CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source);
    void CFRunLoopRun();
    void CFRunLoopStop(const RunLoopRef& runLoop);
    double CGEventSourceSecondsSinceLastEventType(std::int32_t sourceState,
                                                  std::uint32_t eventType);
    std::uint32_t CGEventSourceCounterForEventType(std::int32_t sourceState,
                                                   std::uint32_t eventType);

  private:
    SimState& state;
    SimScheduler& scheduler;
    WorldChanges& changes;
    MacServices& services;
};

}  // namespace quill::sim
