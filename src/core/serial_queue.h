// A serial work queue: one worker thread, named after the queue's label, runs
// submitted work one item at a time, in submission order. A burst of submissions costs one wake-up,
// not one per item: the worker drains everything queued before it sleeps again.
//
// Work may carry a cost (the bytes of the line it answers). When the queued
// cost would pass the budget, submit waits until the worker has caught up, so
// a sender that floods the queue cannot grow memory without bound. Work that
// costs nothing is never held back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quill {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label, std::size_t costBudget = SIZE_MAX);
    // Runs what is queued, then stops the worker.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Waits while the queue is over its budget; work of any cost is accepted
    // once the queue is empty, and work of no cost at once.
    void submit(std::function<void()> work, std::size_t cost = 0);
    // Submits and blocks until that work has run (after everything queued before it).
    void submitAndWait(std::function<void()> work);
    // True when submit would not wait for work of this cost. Only the worker
    // makes room, so for the one submitting thread the answer holds until it submits.
    bool hasRoomFor(std::size_t cost);

  private:
    void drain();
    bool fits(std::size_t cost) const;  // with lock held

    std::string label_;
    struct Item {
        std::function<void()> work;
        std::size_t cost;
    };

    std::size_t costBudget;
    std::mutex lock;  // guards everything below
    std::condition_variable wake;
    std::condition_variable roomMade;
    std::deque<Item> pending;
    std::size_t queuedCost = 0;  // of pending and of the batch being run
    bool stopping = false;
    bool sleeping = false;
    std::thread worker;
};

}  // namespace quill
