#include "mcp/mcp_log.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace quill::mcp {
namespace {

// Written once by main before the threads start, read by all of them.
std::atomic<LogLevel> chosenLevel{LogLevel::normal};

}  // namespace

void setLogLevel(LogLevel level) {
    chosenLevel.store(level, std::memory_order_relaxed);
}

LogLevel logLevel() {
    return chosenLevel.load(std::memory_order_relaxed);
}

void log(std::string_view message) {
    std::string line;
    line.reserve(mcpLogPrefix.size() + message.size() + 1);
    line.append(mcpLogPrefix).append(message).push_back('\n');
    // One write call so concurrent messages do not interleave mid-line.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void logAtLevel(LogLevel level, std::string_view message) {
    if (static_cast<int>(logLevel()) >= static_cast<int>(level)) log(message);
}

}  // namespace quill::mcp
