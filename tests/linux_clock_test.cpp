// The Linux layer's time limits on a clock the test moves: a limit passes
// when its time has passed by that clock, never sooner and, however the wall
// clock is set, not later; the site watch's readings come by it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "linux/linux_site_reader.h"
#include "linux/wait_deadline.h"
#include "sim/virtual_clock.h"

namespace quill::linux_desktop {
namespace {

using namespace std::chrono_literals;

TEST(LinuxWaitDeadline, PassesOnceTheClockHasMovedItsLimit) {
    sim::VirtualClock clock;
    WaitDeadline until(clock, 2.0);
    EXPECT_FALSE(until.passed());
    clock.advance(1.99);
    EXPECT_FALSE(until.passed());
    clock.advance(0.01);
    EXPECT_TRUE(until.passed());
}

// The wall clock, set by a person or by NTP, steps back and forward while
// the steady time goes on: neither step may stretch a wait or end it early.
class SteppedClock : public WaitClock {
  public:
    TimePoint now() override { return wall; }
    SteadyPoint steadyNow() override { return steady; }
    void sleep(double) override {}
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, SteadyPoint) override {}
    TimePoint wall = Clock::now();
    SteadyPoint steady = std::chrono::steady_clock::now();
};

TEST(LinuxWaitDeadline, SettingTheWallClockNeitherStretchesNorEndsAWait) {
    SteppedClock clock;
    WaitDeadline until(clock, 2.0);
    clock.wall += 1s;
    clock.steady += 1s;
    EXPECT_FALSE(until.passed());
    clock.wall -= 1h;
    EXPECT_FALSE(until.passed());
    // An hour behind where it was, the wait has one second left, not an hour.
    EXPECT_EQ(until.at(), clock.steady + 1s);
    clock.wall += 2h;
    EXPECT_FALSE(until.passed()) << "a step forward of the wall clock ended the wait early";
    clock.steady += 1s;
    EXPECT_TRUE(until.passed());
}

struct SiteReadings {
    std::mutex lock;
    std::condition_variable arrived;
    std::size_t count = 0;

    SitePoller::Callback callback() {
        return [this](const std::optional<std::string>&) {
            std::lock_guard guard(lock);
            ++count;
            arrived.notify_all();
        };
    }
    // The count once it reaches `n`, or after a real second.
    std::size_t awaited(std::size_t n) {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, 1s, [&] { return count >= n; });
        return count;
    }
};

TEST(LinuxSiteClock, ReadingsComeEveryIntervalOfTheDesktopsClock) {
    auto clock = std::make_shared<sim::VirtualClock>();
    // No session and no bus: each reading finds nothing, and still comes.
    LinuxSiteReader reader(nullptr, nullptr, LinuxSiteTiming{}, clock);
    SiteReadings readings;
    reader.start(readings.callback());
    EXPECT_EQ(readings.awaited(1), 1u) << "the first reading comes at once";
    // A second of real time is less than the interval: only the desktop's
    // clock can bring the next reading in time.
    clock->advance(1.5);
    EXPECT_EQ(readings.awaited(2), 2u);
    reader.stop();
}

}  // namespace
}  // namespace quill::linux_desktop
