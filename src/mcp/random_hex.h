// Unguessable tokens: the session's and the questions' ids.
#pragma once

#include <cstddef>
#include <string>

namespace quill::mcp {

// 2 * `bytes` lower-case hex digits from the system's random source.
std::string randomHex(std::size_t bytes);

}  // namespace quill::mcp
