// What the fuzz targets share: a check that stops the run with a message, so
// that libFuzzer records the input as a crash. The message is built only when
// the check fails; building it for every input would cost more than the code
// under test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printable.h"

namespace quill::fuzzing {

using quill::escaped;

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
    std::abort();
}

}  // namespace quill::fuzzing

#define FUZZ_CHECK(condition, message)                     \
    do {                                                   \
        if (!(condition)) ::quill::fuzzing::fail(message); \
    } while (false)
