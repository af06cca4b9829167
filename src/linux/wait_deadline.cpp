#include "linux/wait_deadline.h"

#include <algorithm>
#include <chrono>

namespace quill::linux_desktop {

WaitDeadline::WaitDeadline(WaitClock& clock_, double seconds)
    : clock(clock_),
      until(clock.steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds))) {}

bool WaitDeadline::passed() {
    return clock.steadyNow() >= until;
}

TimePoint WaitDeadline::due() {
    const auto left = std::max(until - clock.steadyNow(), std::chrono::steady_clock::duration{});
    return clock.now() + std::chrono::duration_cast<Clock::duration>(left);
}

}  // namespace quill::linux_desktop
