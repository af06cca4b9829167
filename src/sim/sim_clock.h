// The simulated Mac's time. Every wait of the simulation goes through one
// clock: a hung app's messaging time limit, the scene's timeline, delayed
// answers and the idle time. The sim binary runs on the real clock; a test
// may give a VirtualClock and move it, so that a scene's 30 seconds cost it
// nothing and happen exactly when it says.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/desktop/clock.h"

namespace quill::sim {

class SimClock {
  public:
    virtual ~SimClock() = default;
    virtual TimePoint now() = 0;
    // Returns once `seconds` of this clock's time have passed.
    virtual void sleep(double seconds) = 0;
    // Waits on `wake`, whose lock `guard` holds, until `due` by this clock or
    // a notification; may return early, so the caller checks again.
    virtual void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                           TimePoint due) = 0;
    // The scheduler of a simulation on this clock: `lock` and `wake` guard
    // and signal its queue. A clock that jumps (a virtual one) takes the lock
    // and notifies after each move, so a wait never misses it.
    virtual void addScheduler(std::mutex& lock, std::condition_variable& wake);
    virtual void removeScheduler(std::mutex& lock);
};

// The time of the machine.
class RealClock : public SimClock {
  public:
    TimePoint now() override;
    void sleep(double seconds) override;
    void waitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
                   TimePoint due) override;
};

}  // namespace quill::sim
