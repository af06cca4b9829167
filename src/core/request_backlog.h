// Where request lines wait between the reader and the request queue. A line
// waits in memory while the queue has room for it, else in the spill file;
// either way lines are answered once each, in arrival order.
//
// The reader must keep reading behind any backlog, so that a lease release
// behind thousands of lines still reaches the dispatcher at once. So a line
// sent to the spill file queues no work of its own: one drain item, queued
// when the file takes its first line, answers the file's lines in order, and
// every line read meanwhile goes into the file behind them. The reader waits
// only when the file is full too, or cannot be written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/serial_queue.h"
#include "core/spill_file.h"

namespace quill {

class RequestBacklog {
  public:
    // Runs on the request queue, once for each line, in arrival order.
    using Answer = std::function<void(std::string_view line)>;

    // A line waiting in memory costs its bytes plus `itemBytes` (the work
    // item around it) against the queue's budget. Both the queue and the
    // file must outlive the backlog and the work it queues.
    RequestBacklog(SerialQueue& queue, SpillFile& spill, std::size_t itemBytes, Answer answer);

    RequestBacklog(const RequestBacklog&) = delete;
    RequestBacklog& operator=(const RequestBacklog&) = delete;

    // Reader thread, the only one that adds: queues the line behind every
    // line added before it.
    void add(std::string line);

  private:
    // Request queue: answers the file's lines until it is empty.
    void drainSpill();

    SerialQueue& queue;
    SpillFile& spill;
    std::size_t itemBytes;
    Answer answer;

    std::mutex lock;  // guards spill and spilling; taken by the reader and the request queue
    std::condition_variable spillChanged;  // a line left the file, or the drain ended
    // A drain item is queued or running: new lines go into the file behind
    // those it holds, never into memory ahead of them.
    bool spilling = false;
};

}  // namespace quill
