// Noticing a person at the keyboard or mouse while the broker holds the
// lease: XInput 2 raw events on the root window, read on a thread of its own
// over a connection of its own, leaving out the helper's own events.
//
// An event is the helper's own when its source is our master's XTEST slave.
// With plain XTest (no master of our own), an event from any XTEST device
// soon after our own last event is ours. Any other source is a person,
// including another client's XTest (a remote desktop). A pointer move soon
// after and close to our own last mouse event is our echo, as on macOS.
//
// Threads: start and stop come from the request queue; the watch thread
// "quillmere.input-watch" reads the events and calls onHuman. `lock` guards
// the fields below it and is never held while calling onHuman.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "linux/x11_input.h"

namespace quill::linux_desktop {

struct X11InputWatchTiming {
    double echoWindow = 0.15;  // a move this soon after our own mouse event...
    double echoDistance = 2;   // ...and this close to it is our own echo
    // With plain XTest: an XTest event this soon after our own last event is
    // ours. The watch reads events a little after they were sent.
    double ownInputMargin = 0.25;
};

// One raw event, as the rule below judges it.
struct RawInput {
    enum class Kind { key, button, motion };
    Kind kind = Kind::key;
    int sourceDevice = 0;    // the slave device it came from
    bool fromXTest = false;  // that device is an XTEST device
    SteadyPoint at;          // when the watch read it, on the steady time
};

// What the injector tells of its own events.
struct OwnInput {
    InjectionDevices devices;
    SteadyPoint lastInjection = SteadyPoint::min();
    Point lastPoint;
};

// Nothing when the event is the helper's own; else "keyboard" or "mouse".
// `pointerAt` gives where the pointer is, asked only for a move soon after
// our own last event.
std::optional<std::string> personsInput(const RawInput& input, const OwnInput& own,
                                        const std::function<std::optional<Point>()>& pointerAt,
                                        const X11InputWatchTiming& timing = {});

class X11InputWatch {
  public:
    using Timing = X11InputWatchTiming;

    explicit X11InputWatch(const X11Injector& injector, Timing timing = {},
                           std::function<SteadyPoint()> now = {});
    ~X11InputWatch();
    X11InputWatch(const X11InputWatch&) = delete;
    X11InputWatch& operator=(const X11InputWatch&) = delete;

    // Reports a person's input to onHuman ("keyboard" or "mouse"); a running
    // watch only switches to the new callback. Listens once it returns true;
    // false, with the reason, when there is no display or no XInput 2.
    bool start(std::function<void(const std::string&)> onHuman, std::string* why = nullptr);
    // Ends the watch thread; nothing is reported after it returns.
    void stop();

    struct Connection;  // the X side; x11_input_watch.cpp

  private:
    void run(std::shared_ptr<Connection> connection, std::uint64_t generation);
    void report(const std::string& kind, std::uint64_t generation);

    const X11Injector& injector;
    Timing timing;
    std::function<SteadyPoint()> now;

    std::mutex lock;  // guards the fields below
    std::function<void(const std::string&)> onHuman;
    std::thread thread;
    std::shared_ptr<Connection> connection;  // of the running thread
    std::uint64_t generation = 0;            // of the running thread; a stop ends it
};

}  // namespace quill::linux_desktop
