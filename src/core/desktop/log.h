// The diagnostic log: one line per message on standard error, never failing.
#pragma once

#include <string_view>

namespace quill {

inline constexpr std::string_view logPrefix = "[quillmere-helper] ";

// Writes prefix, message and a line feed as one write; errors are ignored.
void log(std::string_view message);

}  // namespace quill
