#include "core/desktop/bounded.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/desktop/threads.h"

namespace quill::bounded_detail {
namespace {

// Threads of every call that have not ended yet, late ones included.
std::atomic<std::size_t> running{0};

}  // namespace

std::size_t runningThreads() {
    return running.load();
}

bool startDetached(std::function<void()> task) noexcept {
    // A hung app leaves its read's thread behind on every listing; past the
    // cap, new items count as late at once instead of piling up threads.
    if (running.fetch_add(1) >= maxThreads) {
        running.fetch_sub(1);
        return false;
    }
    try {
        std::thread([task = std::move(task)] {
            nameThisThread("quillmere.bounded");
            task();
            running.fetch_sub(1);
        }).detach();
        return true;
    } catch (...) {
        // Out of threads: the item simply does not answer in time.
        running.fetch_sub(1);
        return false;
    }
}

std::chrono::steady_clock::duration waitFor(double seconds) {
    // Beyond this the conversion to clock ticks would overflow; a day is
    // already far past any deadline the helper sets.
    constexpr double longest = 86400.0;
    if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, longest)));
}

}  // namespace quill::bounded_detail
