#include "core/bounded.h"

#include <algorithm>
#include <thread>

namespace quill::bounded_detail {

bool startDetached(std::function<void()> task) noexcept {
    try {
        std::thread(std::move(task)).detach();
        return true;
    } catch (...) {
        // Out of threads: the item simply does not answer in time.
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
