// The time of the helper: wall-clock instants, as the wire writes them and
// as deadlines and waits are measured.
#pragma once

#include <chrono>

namespace quill {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

}  // namespace quill
