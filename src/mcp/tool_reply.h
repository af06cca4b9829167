// A tool's answer to the model, and the texts that tell the model a step was
// not done and what it may do instead.
#pragma once

#include <chrono>
#include <string>

#include "core/desktop/json.h"
#include "mcp/consent_question.h"

namespace quill::mcp {

// A CallToolResult: content, and structuredContent and isError when there are.
struct ToolReply {
    Json result;
};

// A text content block.
Json textContent(const std::string& text);
// One text block, with the structured content when there is one.
ToolReply toolReply(const std::string& text, bool isError = false, Json structured = nullptr);
// The helper's error answer, as the model may see it.
ToolReply helperFailure(const Json& answer);

// A question to the person is open, and closes unanswered within `left`.
std::string questionOpenText(std::chrono::seconds left);
// The client answered the question with an error instead of asking the person.
std::string couldNotAskText(const std::string& reason);
extern const char* const takenOverText;
// A commit of `kind` that this client cannot ask the person about.
std::string cannotAskText(const std::string& kind);
// The person's answer did not allow the step.
std::string notAllowedText(PersonAnswer answer);
// What the person was shown is gone: `what` says how.
std::string changedText(const std::string& what);

}  // namespace quill::mcp
