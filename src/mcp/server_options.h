// The command line of quillmere-mcp. Everything here is the person's own
// choice, made when they add the server to their client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/desktop/log.h"
#include "mcp/mcp_server.h"

namespace quill::mcp {

struct CommandLine {
    ServerOptions options;
    bool help = false;
    bool version = false;
    // Also handed to the helper, whose log shares our standard error.
    LogLevel logLevel = LogLevel::normal;
    std::string error;  // empty when the command line was understood
};

// `self` is the path of this executable: the helpers are looked for beside it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::string& self);

extern const char* const usageText;

}  // namespace quill::mcp
