#include "core/change_waiter.h"

#include <algorithm>
#include <chrono>

namespace quill {

ChangeWaiter::ChangeWaiter(std::shared_ptr<WaitClock> clock_, double quietInterval,
                           double pollInterval)
    : clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()),
      quietInterval_(quietInterval),
      pollInterval_(pollInterval) {
    clock->addScheduler(lock, wakeUp);
}

ChangeWaiter::~ChangeWaiter() {
    clock->removeScheduler(lock);
}

double ChangeWaiter::secondsSince(SteadyPoint start) {
    return std::chrono::duration<double>(clock->steadyNow() - start).count();
}

long ChangeWaiter::msSince(SteadyPoint start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->steadyNow() - start).count());
}

ChangeWaiter::Settled ChangeWaiter::settle(const Read& read, double limit, const Stop& stop) {
    // Counted in the clock's own ticks: sums of seconds in floating point
    // fall a tick short of the interval they should reach.
    using Ticks = SteadyPoint::duration;
    const auto ticks = [](double seconds) {
        return std::chrono::ceil<Ticks>(std::chrono::duration<double>(std::max(0.0, seconds)));
    };
    const Ticks quietFor = ticks(quietInterval_);
    const Ticks pollEvery = ticks(pollInterval_);
    const SteadyPoint start = now();
    const SteadyPoint end = start + ticks(limit);
    Settled out;
    out.observation = read();
    SteadyPoint lastChange = now();
    while (true) {
        const SteadyPoint at = now();
        if (at - lastChange >= quietFor) {
            out.settled = true;
            break;
        }
        if (at >= end || stop()) break;
        pauseUntil(std::min({at + pollEvery, lastChange + quietFor, end}));
        if (stop()) break;
        auto next = read();
        if (next->version() != out.observation->version()) lastChange = now();
        out.observation = std::move(next);
    }
    out.settleMs = msSince(start);
    return out;
}

void ChangeWaiter::pause(double seconds) {
    pauseUntil(now() + std::chrono::ceil<SteadyPoint::duration>(
                           std::chrono::duration<double>(std::max(0.0, seconds))));
}

void ChangeWaiter::pauseUntil(SteadyPoint due) {
    std::unique_lock guard(lock);
    while (!woken && clock->steadyNow() < due) clock->waitUntil(guard, wakeUp, due);
    // A wake is for the wait under way: its owner looks at why once it returns.
    woken = false;
}

void ChangeWaiter::wake() {
    {
        std::lock_guard guard(lock);
        woken = true;
    }
    wakeUp.notify_all();
}

}  // namespace quill
