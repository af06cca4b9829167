// The server's diagnostic log: one line per message on standard error, each
// beginning "[quillmere-mcp] ". Standard output belongs to MCP messages alone.
#pragma once

#include <string_view>

namespace quill::mcp {

inline constexpr std::string_view mcpLogPrefix = "[quillmere-mcp] ";

// Writes prefix, message and a line feed as one write; errors are ignored.
void log(std::string_view message);

}  // namespace quill::mcp
