// The timer of a site reader: a thread of its own that makes a reading at
// once when started and then every interval until stopped, handing each to
// the callback. The intervals are measured on the clock it is given.
//
// Threads: start, stop and every reading run on the poller's thread, one
// after another; start and stop wait for it, so a stop returns only after a
// reading in progress has finished, and no tick follows it. `lock` guards the
// commands and the timer state below it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/desktop/wait_clock.h"

namespace quill {

class SitePoller {
  public:
    using Reading = std::optional<std::string>;
    using Callback = std::function<void(const Reading&)>;

    // `read` runs on the poller's thread, named `threadName`. Without a
    // clock, the real one.
    SitePoller(std::string threadName, double intervalSeconds, std::function<Reading()> read,
               std::shared_ptr<WaitClock> clock = nullptr);
    ~SitePoller();
    SitePoller(const SitePoller&) = delete;
    SitePoller& operator=(const SitePoller&) = delete;

    // Replaces a running timer.
    void start(Callback onReading);
    void stop();

  private:
    // Runs `command` on the poller's thread and waits for it.
    void sync(std::function<void()> command);
    void loop();

    std::shared_ptr<WaitClock> clock;  // set at construction; has its own lock
    std::chrono::steady_clock::duration interval;
    std::function<Reading()> read;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> commands;
    Callback callback;  // set while the timer runs
    // On the clock's steady time, so that setting the wall clock neither
    // stalls the readings nor hurries them.
    std::optional<WaitClock::SteadyPoint> nextTick;
    bool ending = false;
    std::thread thread;
};

}  // namespace quill
