// What the fuzz targets share: a check that stops the run with a message, so
// that libFuzzer records the input as a crash. The message is built only when
// the check fails; building it for every input would cost more than the code
// under test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quill::fuzzing {

// The bytes with everything outside printable ASCII escaped, for messages.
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

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
    std::abort();
}

}  // namespace quill::fuzzing

#define FUZZ_CHECK(condition, message)                     \
    do {                                                   \
        if (!(condition)) ::quill::fuzzing::fail(message); \
    } while (false)
