// The site poller's timer on a clock the test moves: when readings come, and
// that a stop waits for a reading in progress and no tick follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/desktop/site_poller.h"
#include "sim/virtual_clock.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;
using sim::VirtualClock;

// A read that counts itself and, while held, blocks until it is let go.
class HeldRead {
  public:
    SitePoller::Reading operator()() {
        std::unique_lock guard(lock);
        ++started;
        changed.notify_all();
        changed.wait(guard, [&] { return !held; });
        ++finished;
        changed.notify_all();
        return "example.com";
    }
    void hold() {
        std::lock_guard guard(lock);
        held = true;
    }
    void release() {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        changed.notify_all();
    }
    // Waits a generous while for the read to have begun `n` times.
    bool startedAtLeast(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return started >= n; });
    }
    bool finishedAtLeast(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return finished >= n; });
    }
    int finishedCount() {
        std::lock_guard guard(lock);
        return finished;
    }

  private:
    std::mutex lock;  // guards everything below: the poller's thread and the test's
    std::condition_variable changed;
    bool held = false;
    int started = 0;
    int finished = 0;
};

// Every reading the callback was given, counted.
struct Delivered {
    std::atomic<int> count{0};
    SitePoller::Callback callback() {
        return [this](const SitePoller::Reading&) { ++count; };
    }
};

TEST(SitePollerClock, ReadsAtOnceThenAtEachIntervalByTheClock) {
    auto clock = std::make_shared<VirtualClock>();
    HeldRead read;
    Delivered delivered;
    SitePoller poller("poller-test", 30, std::ref(read), clock);
    poller.start(delivered.callback());
    ASSERT_TRUE(read.finishedAtLeast(1)) << "a start reads at once";
    for (int tick = 2; tick <= 4; ++tick) {
        clock->advance(29.9);
        EXPECT_EQ(read.finishedCount(), tick - 1) << "a tick came 29.9 s into a 30 s interval";
        clock->advance(0.1);
        ASSERT_TRUE(read.finishedAtLeast(tick)) << "tick " << tick;
    }
    poller.stop();
    EXPECT_EQ(read.finishedCount(), 4);
    EXPECT_EQ(delivered.count.load(), 4);
}

TEST(SitePollerClock, AStopWaitsForTheReadingInProgressAndNoTickFollows) {
    auto clock = std::make_shared<VirtualClock>();
    HeldRead read;
    Delivered delivered;
    SitePoller poller("poller-test", 0.01, std::ref(read), clock);
    read.hold();
    poller.start(delivered.callback());
    ASSERT_TRUE(read.startedAtLeast(1));
    // The clock stands still, so the reading in progress is the only one
    // whatever the order of the stop and the release.
    auto stopped = std::async(std::launch::async, [&] {
        poller.stop();
        return read.finishedCount();
    });
    read.release();
    EXPECT_EQ(stopped.get(), 1) << "the stop returned before the reading in progress ended";
    EXPECT_EQ(delivered.count.load(), 1) << "the reading in progress reached its callback";
    // However far the clock moves after the stop, no tick follows.
    clock->advance(1000);
    poller.stop();
    EXPECT_EQ(read.finishedCount(), 1);
}

}  // namespace
}  // namespace quill::testing
