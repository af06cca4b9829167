#include "mcp/mcp_log.h"

#include <unistd.h>

#include <string>

namespace quill::mcp {

void log(std::string_view message) {
    std::string line;
    line.reserve(mcpLogPrefix.size() + message.size() + 1);
    line.append(mcpLogPrefix).append(message).push_back('\n');
    // One write call so concurrent messages do not interleave mid-line.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace quill::mcp
