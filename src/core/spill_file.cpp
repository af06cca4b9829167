#include "core/spill_file.h"

#include <unistd.h>

namespace quill {

SpillFile::SpillFile(std::uint64_t capacityBytes) : capacity(capacityBytes) {}

SpillFile::~SpillFile() {
    if (file) std::fclose(file);
}

std::optional<SpillFile::Ref> SpillFile::put(std::string_view bytes) {
    std::lock_guard guard(lock);
    if (failed || end + bytes.size() > capacity) return std::nullopt;
    if (!file) {
        // Made on first need: most sessions never fill the queue.
        file = std::tmpfile();
        if (!file) {
            failed = true;
            return std::nullopt;
        }
    }
    const int fd = fileno(file);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(end + done));
        if (n <= 0) return std::nullopt;  // a full disk: wait in memory instead
        done += static_cast<std::size_t>(n);
    }
    Ref ref{end, bytes.size()};
    end += bytes.size();
    ++outstanding;
    return ref;
}

std::string SpillFile::take(Ref ref) {
    std::lock_guard guard(lock);
    std::string out(ref.length, '\0');
    std::size_t done = 0;
    while (done < ref.length) {
        ssize_t n = pread(fileno(file), out.data() + done, ref.length - done,
                          static_cast<off_t>(ref.offset + done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A short read leaves NUL bytes, which the parser refuses like any
    // damaged line; it cannot happen short of a failing disk.
    if (--outstanding == 0) {
        end = 0;
        if (ftruncate(fileno(file), 0) != 0) failed = true;
    }
    return out;
}

}  // namespace quill
