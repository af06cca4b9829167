#include "core/request_backlog.h"

namespace quill {

RequestBacklog::RequestBacklog(SerialQueue& queue_, SpillFile& spill_, std::size_t itemBytes_,
                               Answer answer_)
    : queue(queue_), spill(spill_), itemBytes(itemBytes_), answer(std::move(answer_)) {}

void RequestBacklog::add(std::string line) {
    const std::size_t cost = line.size() + itemBytes;
    {
        std::unique_lock guard(lock);
        for (;;) {
            if (!spilling) {
                // Only the request queue changes the room, and only makes
                // more, so room found here is still there at the submit.
                if (queue.hasRoomFor(cost) || spill.failed()) break;
                if (!spill.push(line)) break;  // failed now, or larger than the whole file
                spilling = true;
                guard.unlock();
                queue.submit([this] { drainSpill(); });
                return;
            }
            if (spill.push(line)) return;
            // The file is full, or failed and takes no more lines: wait until
            // the drain makes room or has answered every line the file holds.
            spillChanged.wait(guard);
        }
    }
    // In memory. Waits for room only when the file cannot take the line.
    queue.submit([this, line = std::move(line)] { answer(line); }, cost);
}

void RequestBacklog::drainSpill() {
    for (;;) {
        std::optional<std::string> line;
        {
            std::lock_guard guard(lock);
            line = spill.pop();
            if (!line) spilling = false;
        }
        spillChanged.notify_all();
        if (!line) return;
        answer(*line);
    }
}

}  // namespace quill
