// Noticing a person at the keyboard or mouse while the broker holds the
// lease: a listen-only session tap on a thread of its own, leaving out the
// helper's own events, with polling of the idle time where no tap can be made.
//
// Threads: start, stop and checkNow come from the request queue; the tap
// callback and the polling loop run on the watch thread
// "quillmere.input-watch". Both call onHuman. `lock` guards the fields below
// it and is never held while calling onHuman or the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mac/injector.h"
#include "mac/mac_services.h"

namespace quill::mac {

struct InputWatchTiming {
    double echoWindow = 0.15;      // a move this soon after our own mouse event...
    double echoDistance = 2;       // ...and this close to it is our own echo
    double pollInterval = 0.05;    // the fallback's rounds
    double recentInput = 0.2;      // idle less than this: someone just gave input
    double ownInputMargin = 0.05;  // input this close after our own is ours
};

class InputWatch : public std::enable_shared_from_this<InputWatch> {
  public:
    using Timing = InputWatchTiming;

    InputWatch(std::shared_ptr<MacServices> services, const Injector& injector, Timing timing = {});
    ~InputWatch();

    // Reports a person's input to onHuman ("keyboard", "mouse" or "unknown");
    // a running watch only switches to the new callback.
    void start(std::function<void(const std::string&)> onHuman);
    // Ends the watch thread; nothing is reported after it returns.
    void stop();

    // While polling, reads the event counts now, on the caller's thread, and
    // reports a person's input found in them: a step asks right before each
    // input it sends, so a person's key stops it at once, not a poll round
    // later. With the tap, events are reported as they come; nothing to do.
    void checkNow();

    // Whether an event is the helper's own: it carries the marker, or it is a
    // pointer move close in time and place to our own last mouse event.
    bool isEcho(const EventRef& event) const;
    // The event types watched, one bit each.
    static std::uint64_t eventMask();

  private:
    // The system's and the injector's counts of one watched event type.
    struct EventCount {
        std::uint32_t system = 0, own = 0;
    };
    using EventCounts = std::map<std::uint32_t, EventCount>;
    EventCount countNow(std::uint32_t type) const;
    EventCounts countsNow() const;

    // `from`: the counts at the start, from which the fallback counts a person's events.
    void run(std::uint64_t generation, EventCounts from);
    void poll(std::uint64_t generation, EventCounts from);
    // The kind of a person's input in the counts since polling began, new
    // since the last report; nothing when none, or the watch `mine` ended.
    const char* countedPerson(std::uint64_t mine);
    void onEvent(std::uint32_t type, const EventRef& event);
    void report(const char* kind);

    std::shared_ptr<MacServices> services;
    const Injector& injector;
    Timing timing;

    mutable std::mutex lock;  // guards the fields below
    std::function<void(const std::string&)> onHuman;
    std::thread thread;
    std::uint64_t generation = 0;  // of the running thread; a stop ends it
    RunLoopRef runLoop;
    MachPortRef tap;
    bool polling = false;
    EventCounts pollFrom;                                // the counts when polling began
    std::map<std::uint32_t, std::int64_t> pollReported;  // the excess already reported
};

}  // namespace quill::mac
