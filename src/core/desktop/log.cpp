#include "core/desktop/log.h"

#include <unistd.h>

#include <atomic>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/desktop/text.h"

namespace quill {
namespace {

// Written once by main before the threads start, read by all of them.
std::atomic<LogLevel> chosenLevel{LogLevel::normal};

// A character that would break the line or change how the rest of it reads:
// controls (the terminal's escapes among them), line and paragraph
// separators, and the bidirectional overrides and isolates.
bool breaksTheLine(UChar32 c) {
    const auto type = static_cast<UCharCategory>(u_charType(c));
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
        return true;
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<LogLevel> logLevelFromName(std::string_view name) {
    if (name == "quiet") return LogLevel::quiet;
    if (name == "normal") return LogLevel::normal;
    if (name == "verbose") return LogLevel::verbose;
    return std::nullopt;
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::quiet:
            return "quiet";
        case LogLevel::normal:
            return "normal";
        case LogLevel::verbose:
            return "verbose";
    }
    return "normal";
}

void setLogLevel(LogLevel level) {
    chosenLevel.store(level, std::memory_order_relaxed);
}

LogLevel logLevel() {
    return chosenLevel.load(std::memory_order_relaxed);
}

void log(std::string_view message) {
    std::string line;
    line.reserve(logPrefix.size() + message.size() + 1);
    line.append(logPrefix).append(message).push_back('\n');
    // One write call so concurrent messages do not interleave mid-line.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void logAt(LogLevel level, std::string_view message) {
    if (static_cast<int>(logLevel()) >= static_cast<int>(level)) log(message);
}

std::string logSafe(std::string_view text, std::size_t limit) {
    // Invalid UTF-8 turns into U+FFFD here, shown as "?" below.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString clean;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        clean.append(breaksTheLine(c) ? UChar32(' ') : c == 0xFFFD ? UChar32('?') : c);
    }
    std::string out;
    clean.toUTF8String(out);
    if (graphemeCountAtMost(out, limit)) return out;
    return firstGraphemes(out, limit == 0 ? 0 : limit - 1) + "…";
}

}  // namespace quill
