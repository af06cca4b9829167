#include "mcp/server_options.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace quill::mcp {

const char* const usageText =
    "usage: quillmere-mcp [--helper PATH] [--sim [SCENE.json]] [--allow-kinds KIND,...]\n"
    "                     [--block APP]... [--no-block-parent] [--question-timeout SECONDS]\n"
    "                     [--strict-schemas] [--helper-trace FILE]\n"
    "                     [--quiet | --verbose | --log-level LEVEL]\n"
    "       quillmere-mcp --version | --help\n"
    "An MCP server over stdio that drives the desktop through quillmere-helper.\n"
    "  --helper PATH        the helper binary (default: quillmere-helper beside this one)\n"
    "  --sim [SCENE.json]   drive the simulated Mac, quillmere-helper-sim, on its demo scene\n"
    "                       or the scene given\n"
    "  --allow-kinds K,...  commit kinds the person clears in advance (send_external, money,\n"
    "                       publish, delete, approve, configure, edit_record, notify_internal,\n"
    "                       run_job, unknown): steps of these kinds run without asking\n"
    "  --block APP          never act on this app's windows (a bundle id, or on Linux an\n"
    "                       application id or an executable's path); repeatable\n"
    "  --no-block-parent    do not block the app that started the server (on Linux its\n"
    "                       executable, on macOS the app whose bundle holds it)\n"
    "  --question-timeout S how long the person has to answer a question (default 600)\n"
    "  --strict-schemas     list every tool property as required, the optional ones as\n"
    "                       nullable (null means absent): the form OpenAI's strict\n"
    "                       function calling asks for\n"
    "  --helper-trace FILE  append every line exchanged with the helper to FILE\n"
    "  --log-level LEVEL    how much the log on standard error says, the helper's too:\n"
    "                       quiet (start-up, problems, why it ends), normal (also each\n"
    "                       step, question and answer; the default) or verbose (also\n"
    "                       each tool call and helper request)\n"
    "  --quiet, --verbose   the same as --log-level quiet or verbose\n"
    "  --version            print the version and exit\n"
    "  --help               print this and exit\n";

namespace {

std::string besideSelf(const std::string& self, const std::string& name) {
    auto slash = self.rfind('/');
    if (slash == std::string::npos) return name;  // looked up on PATH
    std::string path = self.substr(0, slash + 1) + name;
    return access(path.c_str(), X_OK) == 0 ? path : name;
}

// What the options fill in; the helper's command is put together from it once
// every option is read, as --sim and --helper may come in either order.
struct CommandLineDraft {
    CommandLine line;
    std::string helper;
    bool sim = false;
    std::string scene;
};

// The words of a comma-separated list, empty ones skipped, go into the kinds
// cleared in advance; an unknown kind is an error (those before it stay).
std::string addAllowedKinds(CommandLineDraft& draft, const std::string& list) {
    static const std::set<std::string> kinds{
        "send_external", "money",           "publish", "delete",         "approve", "configure",
        "edit_record",   "notify_internal", "run_job", "internal_draft", "unknown"};
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string kind =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!kind.empty()) {
            if (!kinds.count(kind)) return "no commit kind named " + kind;
            draft.line.options.tools.allowKinds.push_back(kind);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return "";
}

std::string setQuestionTimeout(CommandLineDraft& draft, const std::string& seconds) {
    char* end = nullptr;
    long n = std::strtol(seconds.c_str(), &end, 10);
    if (seconds.empty() || *end != '\0' || n < 1 || n > 86400)
        return "--question-timeout takes 1 to 86400 seconds";
    draft.line.options.tools.questionLimit = std::chrono::seconds(n);
    return "";
}

enum class OptionTakes {
    nothing,
    value,          // the next word, whatever it is
    optionalValue,  // the next word unless it is an option
};

using OptionValue = const std::optional<std::string>&;

// One option: `apply` gets its value (none for an option that takes nothing,
// or an optional value not given) and answers an error, or "" when it is fine.
struct CommandOption {
    const char* name;
    OptionTakes takes;
    std::string (*apply)(CommandLineDraft& draft, OptionValue value);
};

const CommandOption commandOptions[] = {
    {"--help", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.help = true;
         return "";
     }},
    {"-h", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.help = true;
         return "";
     }},
    {"--version", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.version = true;
         return "";
     }},
    {"--quiet", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.logLevel = LogLevel::quiet;
         return "";
     }},
    {"--verbose", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.logLevel = LogLevel::verbose;
         return "";
     }},
    {"--log-level", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue name) -> std::string {
         auto level = logLevelFromName(*name);
         if (!level) return "--log-level takes quiet, normal or verbose";
         draft.line.logLevel = *level;
         return "";
     }},
    {"--helper", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue value) -> std::string {
         draft.helper = *value;
         return "";
     }},
    {"--sim", OptionTakes::optionalValue,
     [](CommandLineDraft& draft, OptionValue scene) -> std::string {
         draft.sim = true;
         if (scene) draft.scene = *scene;
         return "";
     }},
    {"--allow-kinds", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue list) { return addAllowedKinds(draft, *list); }},
    {"--block", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue app) -> std::string {
         draft.line.options.tools.block.push_back(*app);
         return "";
     }},
    {"--no-block-parent", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.options.tools.blockParent = false;
         return "";
     }},
    {"--question-timeout", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue seconds) {
         return setQuestionTimeout(draft, *seconds);
     }},
    {"--strict-schemas", OptionTakes::nothing,
     [](CommandLineDraft& draft, OptionValue) -> std::string {
         draft.line.options.schemaForm = SchemaForm::strict;
         return "";
     }},
    {"--helper-trace", OptionTakes::value,
     [](CommandLineDraft& draft, OptionValue file) -> std::string {
         draft.line.options.tools.traceFile = *file;
         return "";
     }},
};

const CommandOption* findCommandOption(const std::string& word) {
    for (const CommandOption& option : commandOptions)
        if (word == option.name) return &option;
    return nullptr;
}

// Parsing stops at the first error; what was read before it stays.
CommandLine commandLineError(CommandLineDraft& draft, std::string error) {
    draft.line.error = std::move(error);
    return std::move(draft.line);
}

CommandLine finishedCommandLine(CommandLineDraft& draft, const std::string& self) {
    std::string helper = draft.helper;
    if (helper.empty())
        helper = besideSelf(self, draft.sim ? "quillmere-helper-sim" : "quillmere-helper");
    ToolsOptions& tools = draft.line.options.tools;
    tools.helperCommand = {helper};
    if (!draft.scene.empty()) tools.helperCommand.push_back(draft.scene);
    // The helper's default is ours; any other level is passed on.
    if (draft.line.logLevel != LogLevel::normal) {
        tools.helperCommand.push_back("--log-level");
        tools.helperCommand.emplace_back(logLevelName(draft.line.logLevel));
    }
    return std::move(draft.line);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::string& self) {
    CommandLineDraft draft;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const CommandOption* option = findCommandOption(word);
        if (!option) return commandLineError(draft, "unknown argument " + word);
        std::optional<std::string> value;
        if (option->takes != OptionTakes::nothing && i + 1 < arguments.size() &&
            (option->takes == OptionTakes::value || !arguments[i + 1].starts_with("--")))
            value = arguments[++i];
        if (option->takes == OptionTakes::value && !value)
            return commandLineError(draft, word + " needs a value");
        if (std::string error = option->apply(draft, value); !error.empty())
            return commandLineError(draft, std::move(error));
    }
    return finishedCommandLine(draft, self);
}

}  // namespace quill::mcp
