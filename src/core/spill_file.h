// Request lines parked on disk while the queue in memory is full. The reader
// must keep reading whatever the queue holds, so that a lease release behind a
// backlog still takes effect at once; the lines it reads meanwhile wait here,
// in an anonymous temporary file that vanishes with the process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

class SpillFile {
  public:
    struct Ref {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // Holds at most `capacityBytes` at once.
    explicit SpillFile(std::uint64_t capacityBytes);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Where the bytes were put, or nothing when the file is full or cannot be
    // written; the caller then waits for room in memory instead.
    std::optional<Ref> put(std::string_view bytes);
    // Reads back what put stored, once. The file starts over once every line
    // put in has been taken out.
    std::string take(Ref ref);

  private:
    std::uint64_t capacity;
    std::mutex lock;  // guards everything below; taken by the reader and the request queue
    std::FILE* file = nullptr;
    bool failed = false;
    std::uint64_t end = 0;
    std::uint64_t outstanding = 0;
};

}  // namespace quill
