#include "core/line_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/wire.h"

namespace quill {

LineWriter::LineWriter(int fd_, std::function<void()> onBrokenPipe_)
    : fd(fd_), onBrokenPipe(std::move(onBrokenPipe_)) {}

void LineWriter::write(const Json& object) {
    writeEncoded(Wire::encode(object));
}

void LineWriter::writeEncoded(std::string line) {
    line.push_back('\n');
    bool failedNow = false;
    {
        std::lock_guard guard(lock);
        if (broken) return;
        // A pipe may take a long line in several pieces; the lock keeps them together.
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken = failedNow = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (failedNow && onBrokenPipe) onBrokenPipe();
}

}  // namespace quill
