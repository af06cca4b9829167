#include "linux/wait_deadline.h"

#include <chrono>

namespace quill::linux_desktop {

WaitDeadline::WaitDeadline(WaitClock& clock_, double seconds)
    : clock(clock_),
      until(clock.steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds))) {}

bool WaitDeadline::passed() {
    return clock.steadyNow() >= until;
}

}  // namespace quill::linux_desktop
