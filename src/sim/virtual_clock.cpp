#include "sim/virtual_clock.h"

#include <algorithm>
#include <chrono>

namespace quill::sim {
namespace {

Clock::duration virtualSeconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

VirtualClock::VirtualClock()
    : time(Clock::now()), start(time), steadyStart(std::chrono::steady_clock::now()) {}

TimePoint VirtualClock::now() {
    std::lock_guard guard(lock);
    return time;
}

WaitClock::SteadyPoint VirtualClock::steadyNow() {
    std::lock_guard guard(lock);
    // It only moves forward, so its steady time is the same moves.
    return steadyStart +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(time - start);
}

void VirtualClock::sleep(double seconds) {
    if (seconds <= 0) return;
    std::unique_lock guard(lock);
    const TimePoint due = time + virtualSeconds(seconds);
    moved.wait(guard, [&] { return time >= due; });
}

void VirtualClock::waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                             SteadyPoint) {
    // advance() takes the scheduler's lock before it notifies, so a move
    // after the caller looked at the time cannot come before this wait.
    wake.wait(guard);
}

void VirtualClock::addScheduler(std::mutex& schedulerLock, std::condition_variable& wake) {
    std::lock_guard guard(notifying);
    schedulers.emplace_back(&schedulerLock, &wake);
}

void VirtualClock::removeScheduler(std::mutex& schedulerLock) {
    std::lock_guard guard(notifying);
    std::erase_if(schedulers, [&](const auto& s) { return s.first == &schedulerLock; });
}

void VirtualClock::advance(double seconds) {
    std::lock_guard held(notifying);
    {
        std::lock_guard guard(lock);
        time += virtualSeconds(std::max(0.0, seconds));
    }
    moved.notify_all();
    for (auto [schedulerLock, wake] : schedulers) {
        // Taken and let go at once: a scheduler between its look at the time
        // and its wait holds it, so the notification finds it waiting.
        { std::lock_guard passing(*schedulerLock); }
        wake->notify_all();
    }
}

}  // namespace quill::sim
