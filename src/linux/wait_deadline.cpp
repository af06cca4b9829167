#include "linux/wait_deadline.h"

#include <chrono>

namespace quill::linux_desktop {

WaitDeadline::WaitDeadline(WaitClock& clock_, double seconds)
    : clock(clock_),
      limit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
      last(clock.now()) {}

void WaitDeadline::count() {
    const TimePoint now = clock.now();
    if (now > last) elapsed += now - last;
    last = now;
}

bool WaitDeadline::passed() {
    count();
    return elapsed >= limit;
}

TimePoint WaitDeadline::due() {
    count();
    return last + (elapsed >= limit ? Clock::duration::zero() : limit - elapsed);
}

}  // namespace quill::linux_desktop
