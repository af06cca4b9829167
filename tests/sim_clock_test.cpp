// The simulated Mac on a clock the test moves: the timeline and the idle
// time follow the clock, and nothing happens before its time, however fast
// or slow the machine is.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "sim/simulated_mac.h"
#include "sim/virtual_clock.h"

namespace quill::testing {
namespace {

using sim::SimulatedMac;
using sim::VirtualClock;

// Mail (100), which the timeline ends 30 s in.
constexpr const char* endsAtThirty = R"({
  "apps": [{"pid": 100, "name": "Mail"}],
  "timeline": [{"at": 30, "do": "terminate", "pid": 100}]})";

// Waits until the scheduler has run everything due by now: a task due now
// runs after every one due before it.
void settle(SimulatedMac& sim) {
    std::promise<void> ran;
    auto done = ran.get_future();
    sim.schedule(0, [&ran] { ran.set_value(); });
    done.wait();
}

bool running(SimulatedMac& sim, mac::Pid pid) {
    return sim.runningApplicationWithProcessIdentifier(pid).has_value();
}

TEST(SimClock, TheTimelineRunsWhenTheClockSaysAndNotBefore) {
    auto clock = std::make_shared<VirtualClock>();
    SimulatedMac sim(endsAtThirty, clock);
    sim.startTimeline();
    settle(sim);
    EXPECT_TRUE(running(sim, 100));
    clock->advance(29.9);
    settle(sim);
    EXPECT_TRUE(running(sim, 100)) << "the entry at 30 s ran at 29.9 s";
    clock->advance(0.1);
    settle(sim);
    EXPECT_FALSE(running(sim, 100));
}

TEST(SimClock, NowAndTheIdleTimeFollowTheClock) {
    auto clock = std::make_shared<VirtualClock>();
    SimulatedMac sim(endsAtThirty, clock);
    const TimePoint start = sim.now();
    EXPECT_EQ(sim.now(), start);
    clock->advance(2.5);
    EXPECT_EQ(sim.now() - start, std::chrono::milliseconds(2500));
    sim.apply({{"do", "key"}, {"text", "z"}});
    clock->advance(4);
    EXPECT_DOUBLE_EQ(sim.CGEventSourceSecondsSinceLastEventType(
                         mac::kCGEventSourceStateHIDSystemState, mac::kCGAnyInputEventType),
                     4.0);
}

TEST(SimClock, ASleepLastsItsLengthByTheClock) {
    auto clock = std::make_shared<VirtualClock>();
    SimulatedMac sim(endsAtThirty, clock);
    // How long the sleeper slept, by the clock.
    auto slept = std::async(std::launch::async, [&sim] {
        const TimePoint start = sim.now();
        sim.sleep(10);
        return sim.now() - start;
    });
    // Moved a second at a time until the sleeper wakes, whenever it began.
    while (slept.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        clock->advance(1);
    EXPECT_GE(slept.get(), std::chrono::seconds(10));
}

}  // namespace
}  // namespace quill::testing
