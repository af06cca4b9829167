// Wire::parseTime takes any text; what it accepts must format back to the
// same instant, and a canonical wire time must format back to itself.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire.h"
#include "fuzz_check.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<TimePoint> parsed = Wire::parseTime(text);
    if (!parsed) return 0;
    auto where = [&] { return " for \"" + fuzzing::escaped(text) + "\""; };

    const std::string formatted = Wire::time(*parsed);
    const std::optional<TimePoint> again = Wire::parseTime(formatted);
    FUZZ_CHECK(again.has_value(),
               "its own wire time \"" + formatted + "\" does not parse" + where());
    // Formatting drops what is below a millisecond and nothing else; an
    // instant clamped to an end of the range clamps to that end again.
    const bool clamped = *parsed == TimePoint::min() || *parsed == TimePoint::max();
    const TimePoint expected =
        clamped ? *parsed : std::chrono::floor<std::chrono::milliseconds>(*parsed);
    FUZZ_CHECK(*again == expected, "\"" + formatted + "\" parses to another instant" + where());

    const bool canonical = text.size() == 24 && text[19] == '.' && text[23] == 'Z';
    if (canonical && !clamped)
        FUZZ_CHECK(formatted == text, "formats back as \"" + formatted + "\"" + where());
    return 0;
}
