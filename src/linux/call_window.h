// Flow control for one batch of bus calls: at most a few in flight at a
// time, the next sent as each reply comes in, so that every call's time
// limit counts from when it actually goes out rather than from when the
// batch was handed over; one more try for a call whose reply was only late;
// and, once the reading's budget has passed, no call sent at all, each
// answered as cut by time. A flood of thousands of calls at once made an app
// answer the last ones past their limit, and made each main-loop turn of
// ours walk thousands of pending calls.
//
// It decides and stores, and sends nothing itself: the bus sends what it is
// told to. Threads: one thread at a time (the bus's own, while the caller
// waits for done()).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "linux/atspi_bus.h"
#include "linux/call_flow.h"

namespace quill::linux_desktop {

class CallWindow {
  public:
    // `budgetPassed` says whether the reading's time is up; none: no budget.
    CallWindow(std::size_t calls, CallFlow flow, std::function<bool()> budgetPassed = {});

    // The calls to send now, each once per try, in order.
    std::vector<std::size_t> toSend();
    // Call `index`'s reply: kept, or, when it only timed out and a try is
    // left, the call goes out again with the next toSend.
    void answered(std::size_t index, Reply reply);
    bool done() const { return left == 0; }
    // The replies in the calls' order; once done.
    std::vector<Reply> take() { return std::move(replies); }
    // How many tries went out, retries included.
    std::size_t sent() const { return tries; }

  private:
    bool budgetIsUp() const { return budgetPassed && budgetPassed(); }

    CallFlow flow;
    std::function<bool()> budgetPassed;
    std::vector<Reply> replies;
    std::vector<int> attempts;       // tries each call has had
    std::vector<std::size_t> again;  // timed-out calls to send once more
    std::size_t next = 0;            // the first call never sent
    std::size_t flying = 0;
    std::size_t left = 0;  // calls without their final reply
    std::size_t tries = 0;
};

}  // namespace quill::linux_desktop
