// Request lines parked on disk, first in first out, while the queue in memory
// is full. The reader must keep reading whatever the queue holds, so that a
// lease release behind a backlog still takes effect at once; the lines it
// reads meanwhile wait here, in an anonymous temporary file that vanishes
// with the process.
//
// The file is a ring of at most `capacity` bytes; each line is stored behind
// a length header, so the bookkeeping in memory stays the same size however
// many lines wait. Not locked: its one owner (RequestBacklog) locks around it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

class SpillFile {
  public:
    // Holds at most `capacityBytes` at once, length headers included.
    explicit SpillFile(std::uint64_t capacityBytes);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Puts a line behind those waiting. False when it does not fit beside
    // them, or the file cannot be made or written (then failed() is true).
    bool push(std::string_view bytes);
    // Takes out the line that has waited longest; nothing when none waits.
    std::optional<std::string> pop();
    // True once the file could not be made, written or read: it takes no
    // more lines. Lines it can no longer read are handed out as a NUL byte,
    // which the request parser refuses like any damaged line.
    bool failed() const { return failed_; }

    // What a line of this many bytes takes of the capacity.
    static std::uint64_t footprint(std::size_t bytes);

  private:
    using Header = std::uint32_t;  // a line's length; lines are at most a few MiB

    bool writeAt(std::uint64_t at, const char* bytes, std::uint64_t n);
    bool readAt(std::uint64_t at, char* bytes, std::uint64_t n);

    std::uint64_t capacity;
    std::FILE* file = nullptr;
    bool failed_ = false;
    std::uint64_t head = 0;   // where the oldest line's header begins
    std::uint64_t used = 0;   // bytes waiting, from head on (wrapping)
    std::uint64_t count = 0;  // lines waiting
};

}  // namespace quill
