// Bytes made readable for failure messages: everything outside printable ASCII
// is escaped, so a test or fuzz report shows exactly which bytes it saw.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quill {

inline std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace quill
