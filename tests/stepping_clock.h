// A clock that jumps to whatever time its sleeper waits for: a wait of 30
// seconds returns at once, having moved the time by 30 seconds, so a test
// of settling or waiting runs through its timeline without waiting for it.
// The scripted desktop reads `elapsed()` to decide what the window shows.
#pragma once

#include <chrono>
#include <mutex>

#include "core/desktop/wait_clock.h"

namespace quill::testing {

class SteppingClock : public WaitClock {
  public:
    TimePoint now() override {
        std::lock_guard guard(lock);
        return start + std::chrono::duration_cast<Clock::duration>(moved);
    }
    SteadyPoint steadyNow() override {
        std::lock_guard guard(lock);
        return steadyStart + moved;
    }
    void sleep(double seconds) override { step(std::chrono::duration<double>(seconds)); }
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                   SteadyPoint due) override {
        std::lock_guard guard(lock);
        if (steadyStart + moved < due) moved = due - steadyStart;
    }
    // Seconds since the clock was made.
    double elapsed() {
        std::lock_guard guard(lock);
        return std::chrono::duration<double>(moved).count();
    }

  private:
    void step(std::chrono::duration<double> by) {
        std::lock_guard guard(lock);
        if (by.count() > 0) moved += std::chrono::duration_cast<SteadyPoint::duration>(by);
    }

    std::mutex lock;  // guards moved: the dispatcher waits, the test's desktop reads
    const TimePoint start = Clock::now();
    const SteadyPoint steadyStart = std::chrono::steady_clock::now();
    SteadyPoint::duration moved{};
};

}  // namespace quill::testing
