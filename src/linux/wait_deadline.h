// A time limit of the Linux layer, measured on the steady time of the clock
// it was given: setting the wall clock neither stretches a wait nor ends it
// early, so a settle pause before a focus check always lasts its limit.
//
// Threads: one thread at a time, as the loop that owns it.
#pragma once

#include "core/desktop/wait_clock.h"

namespace quill::linux_desktop {

class WaitDeadline {
  public:
    // Passes `seconds` of the clock's time from now.
    WaitDeadline(WaitClock& clock, double seconds);

    bool passed();
    // When it passes, on the clock's steady time; for a timed wait.
    WaitClock::SteadyPoint at() const { return until; }

  private:
    WaitClock& clock;
    WaitClock::SteadyPoint until;
};

}  // namespace quill::linux_desktop
