#include "core/desktop/wait_clock.h"

#include <chrono>
#include <thread>

namespace quill {

void WaitClock::addScheduler(std::mutex&, std::condition_variable&) {}

void WaitClock::removeScheduler(std::mutex&) {}

TimePoint RealClock::now() {
    return Clock::now();
}

WaitClock::SteadyPoint RealClock::steadyNow() {
    return std::chrono::steady_clock::now();
}

void RealClock::sleep(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds)));
}

void RealClock::waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                          SteadyPoint due) {
    wake.wait_until(guard, due);
}

}  // namespace quill
