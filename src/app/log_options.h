// --quiet, --verbose and --log-level LEVEL choose how much of the log a
// person sees on standard error. They may stand anywhere among the
// arguments; the others are left, in order, for the program to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/log.h"

namespace quill::app {

inline constexpr std::string_view logOptionsUsage = "[--quiet | --verbose | --log-level LEVEL]";

struct LogOptions {
    LogLevel level = LogLevel::normal;
    std::vector<std::string> rest;  // the arguments that are not log options
    std::string error;              // empty when the log options were understood
};

inline LogOptions readLogOptions(int argc, char** argv) {
    LogOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--quiet") {
            options.level = LogLevel::quiet;
        } else if (word == "--verbose") {
            options.level = LogLevel::verbose;
        } else if (word == "--log-level" || word.starts_with("--log-level=")) {
            std::string_view name;
            if (word == "--log-level") {
                if (i + 1 == argc) {
                    options.error = "--log-level needs quiet, normal or verbose";
                    return options;
                }
                name = argv[++i];
            } else {
                name = word.substr(word.find('=') + 1);
            }
            auto level = logLevelFromName(name);
            if (!level) {
                options.error = "--log-level takes quiet, normal or verbose, not " + logSafe(name);
                return options;
            }
            options.level = *level;
        } else {
            options.rest.emplace_back(word);
        }
    }
    return options;
}

}  // namespace quill::app
