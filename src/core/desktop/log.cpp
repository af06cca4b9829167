#include "core/desktop/log.h"

#include <unistd.h>

#include <string>

namespace quill {

void log(std::string_view message) {
    std::string line;
    line.reserve(logPrefix.size() + message.size() + 1);
    line.append(logPrefix).append(message).push_back('\n');
    // One write call so concurrent messages do not interleave mid-line.
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace quill
