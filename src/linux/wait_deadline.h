// A time limit of the Linux layer, measured on the clock it was given. The
// helper's real clock is the wall clock: a step back of it counts as no time
// and a step forward counts at most as the rest of the limit, so a poll loop
// bounded by a WaitDeadline never outlives its limit by more than one poll.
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
    // When it passes, by the clock as it reads now; for a timed wait.
    TimePoint due();

  private:
    // Adds the clock's forward movement since the last reading.
    void count();

    WaitClock& clock;
    Clock::duration limit;
    Clock::duration elapsed{};
    TimePoint last;
};

}  // namespace quill::linux_desktop
