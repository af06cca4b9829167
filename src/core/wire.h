// The wire forms of the protocol: answer and event lines, wire times, and the
// encoder that turns any answer into exactly one line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop/clock.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"

namespace quill {

inline constexpr int protocolVersion = 1;
inline constexpr std::size_t maxLineBytes = 1048576;

namespace Wire {

// Success response; an absent id is written as null.
Json response(const std::optional<std::string>& id, Json result);
// Error response; an absent id is written as null.
Json response(const std::optional<std::string>& id, const HelperError& error);
Json event(std::string_view name, Json data, TimePoint at);

// 2024-05-01T09:30:05.250Z
std::string time(TimePoint at);
// Accepts YYYY-MM-DDTHH:MM:SS[.fraction] followed by Z or +hh:mm / -hh:mm.
// An instant beyond what TimePoint can hold (about 1678 to 2261) is clamped to
// the nearest end, so a far deadline stays far rather than wrapping around.
std::optional<TimePoint> parseTime(std::string_view text);

// One compact line with sorted keys and "/" unescaped; never fails. A value
// that cannot be written gives the internal fallback line.
std::string encode(const Json& object);

// Values nested deeper than this are refused by encode rather than risking the
// stack of the writing thread: the writer recurses once per level, and events
// are written from threads with stacks as small as 512 KiB. An observation of
// the deepest allowed tree (200 levels, two per element) stays well below it.
inline constexpr std::size_t maxEncodeDepth = 1000;

}  // namespace Wire
}  // namespace quill
