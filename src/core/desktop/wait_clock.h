// A clock that waits: every timer of the layers waits through one, so that a
// test can give a clock it moves itself and a timer's 30 seconds cost it
// nothing and come exactly when they should. The helper runs on the real one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/desktop/clock.h"

namespace quill {

// The machine's steady time, which setting the wall clock does not move.
using SteadyPoint = std::chrono::steady_clock::time_point;

class WaitClock {
  public:
    virtual ~WaitClock() = default;
    using SteadyPoint = quill::SteadyPoint;

    virtual TimePoint now() = 0;
    // The same time for deadlines: it never steps back, nor jumps when the
    // wall clock is set, so a wait bounded by it lasts its whole limit.
    virtual SteadyPoint steadyNow() = 0;
    // Returns once `seconds` of this clock's time have passed.
    virtual void sleep(double seconds) = 0;
    // Waits on `wake`, whose lock `guard` holds, until `due` by this clock's
    // steady time or a notification; may return early, so the caller checks
    // again.
    virtual void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                           SteadyPoint due) = 0;
    // A timer on this clock: `lock` and `wake` guard and signal its state. A
    // clock that jumps (a virtual one) takes the lock and notifies after each
    // move, so a wait never misses it.
    virtual void addScheduler(std::mutex& lock, std::condition_variable& wake);
    virtual void removeScheduler(std::mutex& lock);
};

// The time of the machine.
class RealClock : public WaitClock {
  public:
    TimePoint now() override;
    SteadyPoint steadyNow() override;
    void sleep(double seconds) override;
    void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                   SteadyPoint due) override;
};

}  // namespace quill
