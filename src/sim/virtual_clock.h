// A clock that stands still until its owner moves it: the time of tests, for
// the simulated Mac and the layers' timers. Sleeps and scheduled work wait
// until advance() brings their time; now() answers the time it was moved to.
//
// Threads: any thread may read, sleep or advance. `lock` guards the time and
// the sleepers' wake-up; `notifying` keeps the schedulers' list still while
// an advance wakes them, so that a scheduler removed is never called after.
// No lock of this clock is held while a scheduler's lock is taken, except
// `notifying`, which no scheduler takes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "core/desktop/wait_clock.h"

namespace quill::sim {

class VirtualClock : public WaitClock {
  public:
    // Starts at the real time of its making, so that times on the wire look
    // like today's.
    VirtualClock();

    TimePoint now() override;
    SteadyPoint steadyNow() override;
    void sleep(double seconds) override;
    void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                   SteadyPoint due) override;
    void addScheduler(std::mutex& lock, std::condition_variable& wake) override;
    void removeScheduler(std::mutex& lock) override;

    // Moves the time forward and wakes what waits for it.
    void advance(double seconds);

  private:
    std::mutex lock;  // guards time: any thread reads it, advance moves it
    std::condition_variable moved;
    TimePoint time;
    const TimePoint start;
    const SteadyPoint steadyStart;

    std::mutex notifying;  // guards schedulers: the simulations add and remove, advance reads
    std::vector<std::pair<std::mutex*, std::condition_variable*>> schedulers;
};

}  // namespace quill::sim
