// A serial work queue: one worker thread runs submitted work one item at a
// time, in submission order. A burst of submissions costs one wake-up, not one
// per item: the worker drains everything queued before it sleeps again.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quill {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    // Runs what is queued, then stops the worker.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(std::function<void()> work);
    // Submits and blocks until that work has run (after everything queued before it).
    void submitAndWait(std::function<void()> work);

    const std::string& label() const { return label_; }

  private:
    void drain();

    std::string label_;
    std::mutex lock;  // guards `pending`, `stopping` and `sleeping`
    std::condition_variable wake;
    std::deque<std::function<void()>> pending;
    bool stopping = false;
    bool sleeping = false;
    std::thread worker;
};

}  // namespace quill
