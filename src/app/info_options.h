// --version and --help, answered before any protocol starts. Standard output
// carries nothing but protocol lines once the protocol runs; these two never
// start it, so they answer there, as a command-line tool does.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace quill::app {

// The exit status when the first argument asks for the version or the help,
// nothing when the process should go on.
inline std::optional<int> answerInfoOption(int argc, char** argv, std::string_view program,
                                           std::string_view version, std::string_view help) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--version") {
        std::printf("%.*s %.*s\n", static_cast<int>(program.size()), program.data(),
                    static_cast<int>(version.size()), version.data());
        return 0;
    }
    if (first == "--help" || first == "-h") {
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace quill::app
