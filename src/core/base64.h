// Standard Base64 (RFC 4648, with padding, no line breaks) for PNG bytes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quill {

std::string base64Encode(const std::vector<std::uint8_t>& bytes);

}  // namespace quill
