// Waiting between steps: for a window to stop changing, or for one poll's
// pause. Each reading is compared with the one before by its observation
// version, so "changed" means what a version tells: an element came or went,
// or a role, name or enabled state changed; a value, the focus or a frame
// alone does not count. Every pause goes through the clock the helper was
// given, so a test that moves its own clock never waits for real time.
//
// Threads: the request queue reads and pauses; wake() comes from the reader
// thread (a lease release) and ends the current or next pause at once.
// `lock` guards `woken`; it is never held while reading or calling out.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/desktop/observation.h"
#include "core/desktop/wait_clock.h"

namespace quill {

class ChangeWaiter {
  public:
    // How long a window must stay as it is to count as settled.
    static constexpr double defaultQuietInterval = 0.3;
    // How often a window is read again while waiting on it.
    static constexpr double defaultPollInterval = 0.05;

    using Read = std::function<std::shared_ptr<const Observation>()>;
    using Stop = std::function<bool()>;

    struct Settled {
        std::shared_ptr<const Observation> observation;  // the last reading
        bool settled = false;
        long settleMs = 0;
    };

    ChangeWaiter(std::shared_ptr<WaitClock> clock, double quietInterval = defaultQuietInterval,
                 double pollInterval = defaultPollInterval);
    ~ChangeWaiter();
    ChangeWaiter(const ChangeWaiter&) = delete;
    ChangeWaiter& operator=(const ChangeWaiter&) = delete;

    double quietInterval() const { return quietInterval_; }
    double pollInterval() const { return pollInterval_; }
    SteadyPoint now() { return clock->steadyNow(); }
    long msSince(SteadyPoint start);
    double secondsSince(SteadyPoint start);

    // Reads until `read` gives the same version for the quiet interval, or
    // `limit` seconds have passed, or `stop` holds. Errors of `read` pass
    // through.
    Settled settle(const Read& read, double limit, const Stop& stop);
    // Waits `seconds` by the clock, or less when woken.
    void pause(double seconds);
    void pauseUntil(SteadyPoint due);
    // Any thread: ends the pause under way, or the next one.
    void wake();

  private:
    std::shared_ptr<WaitClock> clock;
    const double quietInterval_;
    const double pollInterval_;
    std::mutex lock;  // guards woken: the request queue waits, the reader thread wakes
    std::condition_variable wakeUp;
    bool woken = false;
};

}  // namespace quill
