// The only writer of the protocol output: one object becomes one line, written
// whole under one lock, so answers and events from different threads never mix.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "core/desktop/json.h"

namespace quill {

class LineWriter {
  public:
    // onBrokenPipe runs once, outside the lock, the first time a write fails
    // (the broker has gone); later writes are dropped.
    LineWriter(int fd, std::function<void()> onBrokenPipe);

    // Encodes outside the lock; never reports an error to the caller.
    void write(const Json& object);
    void writeEncoded(std::string line);

  private:
    std::mutex lock;  // guards the fd's writes and `broken`
    int fd;
    bool broken = false;
    std::function<void()> onBrokenPipe;
};

}  // namespace quill
