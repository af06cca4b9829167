#include "mcp/server_options.h"

#include <unistd.h>

#include <cstdlib>
#include <set>

namespace quill::mcp {

const char* const usageText =
    "usage: quillmere-mcp [--helper PATH] [--sim [SCENE.json]] [--allow-kinds KIND,...]\n"
    "                     [--block APP]... [--no-block-parent] [--question-timeout SECONDS]\n"
    "                     [--helper-trace FILE]\n"
    "An MCP server over stdio that drives the desktop through quillmere-helper.\n"
    "  --helper PATH        the helper binary (default: quillmere-helper beside this one)\n"
    "  --sim [SCENE.json]   drive the simulated Mac, quillmere-helper-sim, on its demo scene\n"
    "                       or the scene given\n"
    "  --allow-kinds K,...  commit kinds the person clears in advance (send_external, money,\n"
    "                       publish, delete, approve, configure, edit_record, notify_internal,\n"
    "                       run_job, unknown): steps of these kinds run without asking\n"
    "  --block APP          never act on this app's windows (a bundle id, or on Linux an\n"
    "                       application id or an executable's path); repeatable\n"
    "  --no-block-parent    on Linux, do not block the executable that started the server\n"
    "  --question-timeout S how long the person has to answer a question (default 600)\n"
    "  --helper-trace FILE  append every line exchanged with the helper to FILE\n";

namespace {

std::string besideSelf(const std::string& self, const std::string& name) {
    auto slash = self.rfind('/');
    if (slash == std::string::npos) return name;  // looked up on PATH
    std::string path = self.substr(0, slash + 1) + name;
    return access(path.c_str(), X_OK) == 0 ? path : name;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::string& self) {
    static const std::set<std::string> kinds{
        "send_external", "money",           "publish", "delete",         "approve", "configure",
        "edit_record",   "notify_internal", "run_job", "internal_draft", "unknown"};
    CommandLine line;
    ToolsOptions& tools = line.options.tools;
    std::string helper;
    bool sim = false;
    std::string scene;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                line.error = word + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        if (word == "--help" || word == "-h") {
            line.help = true;
        } else if (word == "--helper") {
            if (!value(helper)) return line;
        } else if (word == "--sim") {
            sim = true;
            if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--"))
                scene = arguments[++i];
        } else if (word == "--allow-kinds") {
            std::string list;
            if (!value(list)) return line;
            std::size_t start = 0;
            while (start <= list.size()) {
                std::size_t comma = list.find(',', start);
                std::string kind = list.substr(
                    start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!kind.empty()) {
                    if (!kinds.count(kind)) {
                        line.error = "no commit kind named " + kind;
                        return line;
                    }
                    tools.allowKinds.push_back(kind);
                }
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (word == "--block") {
            std::string app;
            if (!value(app)) return line;
            tools.block.push_back(app);
        } else if (word == "--no-block-parent") {
            tools.blockParent = false;
        } else if (word == "--question-timeout") {
            std::string seconds;
            if (!value(seconds)) return line;
            char* end = nullptr;
            long n = std::strtol(seconds.c_str(), &end, 10);
            if (seconds.empty() || *end != '\0' || n < 1 || n > 86400) {
                line.error = "--question-timeout takes 1 to 86400 seconds";
                return line;
            }
            line.options.questionLimit = std::chrono::seconds(n);
        } else if (word == "--helper-trace") {
            if (!value(tools.traceFile)) return line;
        } else {
            line.error = "unknown argument " + word;
            return line;
        }
    }
    if (helper.empty())
        helper = besideSelf(self, sim ? "quillmere-helper-sim" : "quillmere-helper");
    tools.helperCommand = {helper};
    if (!scene.empty()) tools.helperCommand.push_back(scene);
    return line;
}

}  // namespace quill::mcp
