#include "core/serial_queue.h"

#include <future>

#include "core/desktop/threads.h"

namespace quill {

SerialQueue::SerialQueue(std::string label, std::size_t costBudget_)
    : label_(std::move(label)), costBudget(costBudget_) {
    worker = std::thread([this] {
        nameThisThread(label_);
        drain();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable()) worker.join();
}

void SerialQueue::submit(std::function<void()> work, std::size_t cost) {
    bool notify;
    {
        std::unique_lock guard(lock);
        roomMade.wait(guard, [&] { return fits(cost); });
        queuedCost += cost;
        pending.push_back(Item{std::move(work), cost});
        notify = sleeping;
        sleeping = false;
    }
    if (notify) wake.notify_one();
}

bool SerialQueue::hasRoomFor(std::size_t cost) {
    std::lock_guard guard(lock);
    return fits(cost);
}

bool SerialQueue::fits(std::size_t cost) const {
    return cost == 0 || queuedCost == 0 || queuedCost + cost <= costBudget;
}

void SerialQueue::submitAndWait(std::function<void()> work) {
    std::promise<void> done;
    auto finished = done.get_future();
    submit([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void SerialQueue::drain() {
    std::deque<Item> batch;
    for (;;) {
        {
            std::unique_lock guard(lock);
            while (pending.empty() && !stopping) {
                sleeping = true;
                wake.wait(guard);
            }
            sleeping = false;
            if (pending.empty()) return;
            batch.swap(pending);
        }
        // Run outside the lock so submitters never wait on a running item.
        for (auto& item : batch) {
            item.work();
            item.work = nullptr;  // release what it holds before making room
            {
                std::lock_guard guard(lock);
                queuedCost -= item.cost;
            }
            roomMade.notify_all();
        }
        batch.clear();
    }
}

}  // namespace quill
