// The bus's flow control on a batch whose replies the test hands in itself,
// slow ones included: how many calls fly at once, which go again, and what a
// budget that runs out leaves unsent.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "linux/call_window.h"

namespace quill::linux_desktop {
namespace {

Reply answer() {
    return Reply{Variant(g_variant_new("(i)", 1)), std::nullopt, false};
}

Reply late() {
    return Reply{Variant(), "org.freedesktop.DBus.Error.NoReply: timed out", true};
}

// Runs the batch as the bus would: sends what the window lets go, and
// answers the oldest call in flight each turn, late on its `lateTries`
// first tries; the budget runs out once `budgetAfter` replies came in.
struct Batch {
    std::size_t mostInFlight = 0;
    std::vector<std::size_t> order;  // the tries, as sent
    std::vector<Reply> replies;
};

Batch run(std::size_t calls, CallFlow flow, std::map<std::size_t, int> lateTries,
          std::size_t budgetAfter = SIZE_MAX) {
    std::size_t answered = 0;
    CallWindow window(calls, flow, [&] { return answered >= budgetAfter; });
    Batch out;
    std::deque<std::size_t> flying;
    std::map<std::size_t, int> tries;
    for (int turn = 0; !window.done(); ++turn) {
        for (std::size_t i : window.toSend()) {
            flying.push_back(i);
            out.order.push_back(i);
        }
        out.mostInFlight = std::max(out.mostInFlight, flying.size());
        if (window.done()) break;
        if (flying.empty() || turn > 10000) {
            ADD_FAILURE() << "the batch stalled";
            break;
        }
        const std::size_t i = flying.front();
        flying.pop_front();
        ++answered;
        window.answered(i, ++tries[i] <= lateTries[i] ? late() : answer());
    }
    out.replies = window.take();
    return out;
}

TEST(LinuxCallWindow, AFewFlyAtOnceAndEachIsAnsweredInOrder) {
    for (std::size_t inFlight : {1, 3, 64}) {
        SCOPED_TRACE(inFlight);
        const Batch r = run(200, CallFlow{inFlight, 1}, {});
        EXPECT_EQ(r.mostInFlight, std::min<std::size_t>(inFlight, 200));
        ASSERT_EQ(r.replies.size(), 200U);
        for (const auto& reply : r.replies) EXPECT_TRUE(reply.value);
        EXPECT_EQ(r.order.size(), 200U);  // nothing twice
    }
}

TEST(LinuxCallWindow, ALateReplyIsTriedOnceMore) {
    struct Case {
        const char* what;
        int retries;
        int lateTries;  // of call 2
        bool answered;
        std::size_t tries;  // of the whole batch
    };
    const std::vector<Case> cases{
        {"late once, answered on its second try", 1, 1, true, 6},
        {"late twice: the second is final", 1, 2, false, 6},
        {"no retries", 0, 1, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Batch r = run(5, CallFlow{2, c.retries}, {{2, c.lateTries}});
        EXPECT_EQ(r.order.size(), c.tries);
        EXPECT_EQ(static_cast<bool>(r.replies[2].value), c.answered);
        EXPECT_EQ(r.replies[2].timedOut, !c.answered);
        for (std::size_t i : {0, 1, 3, 4}) EXPECT_TRUE(r.replies[i].value) << i;
    }
}

TEST(LinuxCallWindow, NothingGoesOutOnceTheBudgetRanOut) {
    // Two fly at once; call 1 is late, and its reply is the second of the
    // batch, after which the budget has run out.
    const Batch r = run(10, CallFlow{2, 1}, {{1, 1}}, 2);
    // Call 1 does not go again, and nothing after call 2 goes at all.
    EXPECT_EQ(r.order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(r.replies[0].value);
    EXPECT_TRUE(r.replies[2].value);  // it was in flight: its reply counts
    for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(r.replies[i].value);
        EXPECT_TRUE(r.replies[i].timedOut);
    }
}

}  // namespace
}  // namespace quill::linux_desktop
