// The helper's own input on Linux: the X11 injector, and the watch for a
// person's input that the lease keeps running. Both are made on first use, so
// that a helper that only reads never changes the person's input devices.
//
// Threads: made and used on the request queue; the watch reads the injector
// from its own thread, so it is declared after it and ends first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/desktop/wait_clock.h"
#include "linux/x11_input.h"
#include "linux/x11_input_watch.h"

namespace quill::linux_desktop {

class LinuxInputDevices {
  public:
    // The injector pauses and stamps its events on `clock`, and the watch
    // stamps a person's on it too, so that the two compare; without one, the
    // real one.
    explicit LinuxInputDevices(std::shared_ptr<WaitClock> clock = nullptr);

    // The injector, made on first use; permission_missing without one.
    X11Injector& injector();
    // Reports a person's input; without an injector or XInput2, logs why not.
    void startWatch(std::function<void(const std::string&)> onHuman);
    void stopWatch();

  private:
    std::shared_ptr<WaitClock> clock;
    std::unique_ptr<X11Injector> injector_;
    std::unique_ptr<X11InputWatch> watch;
};

}  // namespace quill::linux_desktop
