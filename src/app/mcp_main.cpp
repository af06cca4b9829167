// quillmere-mcp: an MCP server over standard input and output that drives the
// desktop through quillmere-helper (or the simulated one), and asks the person
// before any step that would commit something.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mcp/json_rpc_connection.h"
#include "mcp/mcp_log.h"
#include "mcp/mcp_server.h"
#include "mcp/server_options.h"

namespace {

std::string selfPath(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away must not kill us mid-write; writes then fail instead.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto line = quill::mcp::parseCommandLine(arguments, selfPath(argv[0]));
    // These two never start the server, so, as the helper's do, they answer
    // on standard output.
    if (line.help) {
        std::fputs(quill::mcp::usageText, stdout);
        return 0;
    }
    if (line.version) {
#ifdef QH_VERSION
        std::printf("quillmere-mcp %s\n", QH_VERSION);
#else
        std::printf("quillmere-mcp\n");
#endif
        return 0;
    }
    if (!line.error.empty()) {
        quill::mcp::log(line.error);
        std::fputs(quill::mcp::usageText, stderr);
        return 2;
    }
#ifdef QH_VERSION
    line.options.version = QH_VERSION;
#endif
    quill::mcp::setLogLevel(line.logLevel);
    quill::mcp::log("ready, helper " + line.options.tools.helperCommand.front());
    quill::mcp::JsonRpcConnection connection(STDIN_FILENO, STDOUT_FILENO);
    quill::mcp::McpServer server(connection, line.options);
    server.serve();
    return 0;
}
