// The diagnostic log: one line per message on standard error, never failing.
// Three levels, chosen once at start-up: quiet writes what every level writes
// (start-up, problems, the reasons the process ends, and the ready line, so a
// person still sees that it started and which version); normal adds a line
// per step and per event a person would want to follow; verbose adds one per
// request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

inline constexpr std::string_view logPrefix = "[quillmere-helper] ";

enum class LogLevel { quiet, normal, verbose };

std::optional<LogLevel> logLevelFromName(std::string_view name);
std::string_view logLevelName(LogLevel level);

// Set before any thread starts; read by every thread after.
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Writes prefix, message and a line feed as one write; errors are ignored.
// Written at every level.
void log(std::string_view message);
// Written only when the level chosen is `level` or more.
void logAt(LogLevel level, std::string_view message);

// Text that came from an app or a broker, made safe for one log line: control
// characters and line breaks become spaces, invalid UTF-8 becomes "?", and
// past `limit` user-perceived characters it is cut and ends in "…".
std::string logSafe(std::string_view text, std::size_t limit = 60);

}  // namespace quill
