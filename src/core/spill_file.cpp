#include "core/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quill {

SpillFile::SpillFile(std::uint64_t capacityBytes) : capacity(capacityBytes) {}

SpillFile::~SpillFile() {
    if (file) std::fclose(file);
}

std::uint64_t SpillFile::footprint(std::size_t bytes) {
    return sizeof(Header) + bytes;
}

bool SpillFile::push(std::string_view bytes) {
    if (failed_ || bytes.size() > UINT32_MAX || used + footprint(bytes.size()) > capacity)
        return false;
    if (!file) {
        // Made on first need: most sessions never fill the queue.
        file = std::tmpfile();
        // A program the helper starts must not inherit it.
        if (!file || fcntl(fileno(file), F_SETFD, FD_CLOEXEC) != 0) {
            failed_ = true;
            return false;
        }
    }
    const Header length = static_cast<Header>(bytes.size());
    const std::uint64_t tail = (head + used) % capacity;
    // A failed write leaves the bytes past `used`, where nothing reads them.
    if (!writeAt(tail, reinterpret_cast<const char*>(&length), sizeof length) ||
        !writeAt((tail + sizeof length) % capacity, bytes.data(), bytes.size())) {
        failed_ = true;  // a full disk: later lines wait in memory instead
        return false;
    }
    used += footprint(bytes.size());
    ++count;
    return true;
}

std::optional<std::string> SpillFile::pop() {
    if (count == 0) return std::nullopt;
    std::string line;
    if (failed_ && !file) {
        line.assign(1, '\0');
    } else {
        Header length = 0;
        bool read = readAt(head, reinterpret_cast<char*>(&length), sizeof length) &&
                    footprint(length) <= used;
        if (read) {
            line.assign(length, '\0');
            read = readAt((head + sizeof length) % capacity, line.data(), length);
        }
        if (read) {
            head = (head + footprint(length)) % capacity;
            used -= footprint(length);
        } else {
            // Short of a failing disk this cannot happen; the lines left can
            // no longer be told apart, so each is answered as damaged.
            failed_ = true;
            std::fclose(file);
            file = nullptr;
            line.assign(1, '\0');
        }
    }
    if (--count == 0) {
        // Empty: start over at the front, and give the disk back.
        head = used = 0;
        if (file && ftruncate(fileno(file), 0) != 0) failed_ = true;
    }
    return line;
}

bool SpillFile::writeAt(std::uint64_t at, const char* bytes, std::uint64_t n) {
    while (n > 0) {
        // Up to the end of the ring, then on from its start.
        const std::uint64_t piece = std::min(n, capacity - at);
        const ssize_t done = pwrite(fileno(file), bytes, piece, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<std::uint64_t>(done);
        at = (at + static_cast<std::uint64_t>(done)) % capacity;
    }
    return true;
}

bool SpillFile::readAt(std::uint64_t at, char* bytes, std::uint64_t n) {
    while (n > 0) {
        const std::uint64_t piece = std::min(n, capacity - at);
        const ssize_t done = pread(fileno(file), bytes, piece, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<std::uint64_t>(done);
        at = (at + static_cast<std::uint64_t>(done)) % capacity;
    }
    return true;
}

}  // namespace quill
