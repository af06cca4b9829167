#include "core/serial_queue.h"

#include <future>

namespace quill {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker = std::thread([this] { drain(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable()) worker.join();
}

void SerialQueue::submit(std::function<void()> work) {
    bool notify;
    {
        std::lock_guard guard(lock);
        pending.push_back(std::move(work));
        notify = sleeping;
        sleeping = false;
    }
    if (notify) wake.notify_one();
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
    std::deque<std::function<void()>> batch;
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
        for (auto& work : batch) work();
        batch.clear();
    }
}

}  // namespace quill
