#include "mcp/tool_reply.h"

namespace quill::mcp {

const char* const questionOpenText =
    "A question to the person is open. Wait for their answer before the next step; nothing "
    "was done.";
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

ToolReply helperFailure(const Json& answer) {
    const Json error = answer.value("error", Json::object());
    return toolReply(error.value("code", std::string("internal")) + ": " +
                         error.value("message", std::string("the helper failed")),
                     true, Json{{"error", error}});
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
