#include "mcp/tool_reply.h"

#include <algorithm>

namespace quill::mcp {

std::string questionOpenText(std::chrono::seconds left) {
    const long long seconds = std::max<long long>(1, left.count());
    return "A question to the person is open. Wait for their answer before the next step; "
           "nothing was done. Unanswered, it closes in at most " +
           std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
}

std::string couldNotAskText(const std::string& reason) {
    return "Your client could not put the question to the person (" + reason +
           "), so the step was not cleared. Nothing was done. Tell the person what you wanted "
           "to do; they may clear kinds in advance by starting the server with --allow-kinds.";
}
const char* const takenOverText =
    "The person took over the keyboard and mouse, so every step is refused. Call resume: it "
    "asks the person whether the agent may take them back.";

Json textContent(const std::string& text) {
    return Json{{"type", "text"}, {"text", text}};
}

ToolReply toolReply(const std::string& text, bool isError, Json structured) {
    Json result{{"content", Json::array({textContent(text)})}};
    if (!structured.is_null()) result["structuredContent"] = std::move(structured);
    if (isError) result["isError"] = true;
    return {std::move(result)};
}

namespace {

// What the model can do next, by the helper's error code.
struct NextStep {
    const char* code;
    const char* text;
};

const NextStep nextSteps[] = {
    {"window_not_found", "Call list_windows and use a current window id."},
    {"element_not_found", "Observe the window again and plan on the new reading."},
    {"app_blocked",
     "Do not work in this app: the person blocked it, or it is a terminal or their own MCP "
     "client."},
    {"permission_missing",
     "The person must grant the permission; desktop_status says which are missing."},
    {"secure_field", "Leave password fields to the person."},
    {"screen_locked", "Wait until the person unlocks the screen."},
};

}  // namespace

ToolReply helperFailure(const Json& answer) {
    const Json error = answer.value("error", Json::object());
    const std::string code = error.value("code", std::string("internal"));
    std::string text = code + ": " + error.value("message", std::string("the helper failed"));
    for (const auto& next : nextSteps)
        if (code == next.code) text += std::string(". ") + next.text;
    return toolReply(text, true, Json{{"error", error}});
}

std::string cannotAskText(const std::string& kind) {
    return "This step would commit (" + kind +
           "), which only the person can clear, but this client cannot ask them: it does not "
           "support elicitation forms. Commits are refused. The person may clear kinds in "
           "advance by starting the server with --allow-kinds.";
}

std::string notAllowedText(PersonAnswer answer) {
    switch (answer) {
        case PersonAnswer::declined:
            return "The person declined: they did not allow this step. Nothing was done. Do not "
                   "retry it; ask the person what they want instead. Observe again before any "
                   "other step.";
        case PersonAnswer::dismissed:
            return "The person closed the question without allowing the step. Nothing was done. "
                   "Do not retry it; ask the person what they want instead. Observe again before "
                   "any "
                   "other step.";
        default:
            return "The person gave no answer that allows this step. Nothing was done. Do not "
                   "retry it on your own; ask the person. Observe again before any other step.";
    }
}

std::string changedText(const std::string& what) {
    return "The window changed while the person was asked: " + what +
           ". Nothing was done. Do not retry it; observe again and ask the person.";
}

}  // namespace quill::mcp
