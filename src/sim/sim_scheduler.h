// The simulated desktop's scheduler: one thread that runs the timeline,
// delayed reactions and the platform's later answers in time order, by the
// simulation's clock.
//
// Threads: any thread schedules; the scheduler thread takes tasks off and
// runs them without the lock; a virtual clock takes the lock only to notify
// after it moves.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "sim/sim_state.h"

namespace quill::sim {

class SimScheduler {
  public:
    // `react` makes a timeline entry's change once its time has come; it is
    // called on the scheduler thread, never before startTimeline.
    SimScheduler(SimState& state, std::function<void(const Entry&)> react);
    ~SimScheduler();
    SimScheduler(const SimScheduler&) = delete;
    SimScheduler& operator=(const SimScheduler&) = delete;

    // Runs `task` on the scheduler thread `seconds` from now, by the clock.
    void schedule(double seconds, std::function<void()> task);
    // Starts the timeline's clock, once; the main run loop starts it too.
    void startTimeline();
    // Ends the thread once the task it runs has returned; what is left is
    // dropped. The owner calls it before the tasks' objects go; again, it
    // does nothing.
    void stop();

  private:
    void run();

    SimState& state;
    const std::function<void(const Entry&)> react;
    std::mutex lock;  // guards the queue and the flags below
    std::condition_variable wake;
    std::multimap<WaitClock::SteadyPoint, std::function<void()>> scheduled;
    bool timelineStarted = false;
    bool stopping = false;
    std::thread thread;
};

}  // namespace quill::sim
