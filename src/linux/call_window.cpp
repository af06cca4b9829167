#include "linux/call_window.h"

#include <algorithm>

namespace quill::linux_desktop {
namespace {

Reply cutByBudget() {
    Reply reply;
    reply.error = "the reading's time ran out before this call was sent";
    reply.timedOut = true;
    return reply;
}

}  // namespace

CallWindow::CallWindow(std::size_t calls, CallFlow flow_, std::function<bool()> budgetPassed_)
    : flow(flow_),
      budgetPassed(std::move(budgetPassed_)),
      replies(calls),
      attempts(calls, 0),
      left(calls) {
    flow.inFlight = std::max<std::size_t>(flow.inFlight, 1);
}

std::vector<std::size_t> CallWindow::toSend() {
    std::vector<std::size_t> out;
    if (flying >= flow.inFlight) return out;
    if (budgetIsUp()) {
        // What never went out is answered now; what flies ends by its limit.
        for (std::size_t index : again) {
            replies[index] = cutByBudget();
            --left;
        }
        again.clear();
        for (; next < replies.size(); ++next) {
            replies[next] = cutByBudget();
            --left;
        }
        return out;
    }
    // A late call goes again before new ones: the app has begun on it.
    while (flying < flow.inFlight && !again.empty()) {
        out.push_back(again.front());
        again.erase(again.begin());
        ++flying;
    }
    while (flying < flow.inFlight && next < replies.size()) {
        out.push_back(next++);
        ++flying;
    }
    for (std::size_t index : out) ++attempts[index];
    tries += out.size();
    return out;
}

void CallWindow::answered(std::size_t index, Reply reply) {
    --flying;
    if (reply.timedOut && attempts[index] <= flow.retries && !budgetIsUp()) {
        again.push_back(index);
        return;
    }
    replies[index] = std::move(reply);
    --left;
}

}  // namespace quill::linux_desktop
