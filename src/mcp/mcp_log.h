// The server's diagnostic log: one line per message on standard error, each
// beginning "[quillmere-mcp] ". Standard output belongs to MCP messages alone.
// The levels are the helper's (core/desktop/log.h): quiet keeps start-up,
// problems and the reasons the server ends; normal adds each step, each
// question to the person and their answer; verbose adds each tool call.
#pragma once

#include <string_view>

#include "core/desktop/log.h"

namespace quill::mcp {

inline constexpr std::string_view mcpLogPrefix = "[quillmere-mcp] ";

// Set before any thread starts; read by every thread after.
void setLogLevel(LogLevel level);
LogLevel logLevel();

// Writes prefix, message and a line feed as one write; errors are ignored.
// Written at every level.
void log(std::string_view message);
// Written only when the level chosen is `level` or more.
void logAtLevel(LogLevel level, std::string_view message);

}  // namespace quill::mcp
