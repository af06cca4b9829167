// The lines a person reads on the server's standard error to follow the
// agent: each step a tool call made, each question put to the person, and
// each commit refused because the client cannot ask. No typed text or value
// appears, only its length; a name from an app is made safe for one line and
// cut short (logSafe), and the window's title is never shown.
#pragma once

#include <string>
#include <string_view>

#include "core/desktop/json.h"
#include "mcp/desktop_tools.h"

namespace quill::mcp {

class ToolLog {
  public:
    // A step the helper answered: "act s3 press button \"Send\": send_external,
    // refused (commit_not_cleared)"; `arguments` are the tool call's.
    static std::string step(std::string_view tool, const Json& arguments, const Json& result);
    // The question about to be put to the person, in brief.
    static std::string question(const PendingStep& step);
    // A commit of `kind` the helper refused that no one could be asked to clear.
    static std::string cannotAsk(std::string_view tool, const Json& result, std::string_view kind);

  private:
    static std::string action(const Json& action);
};

}  // namespace quill::mcp
