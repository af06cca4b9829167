// The step log: the lines a person watching standard error reads to follow
// the agent, one per step and per event that matters. Each line says what was
// done, to which element, of which commit kind, and how it ended; it never
// holds typed text or a value, only their length, and every name taken from
// an app or a broker is made safe for one line first (logSafe).
//
// Formatting only: the dispatcher chooses when to write and at which level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/desktop/action.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/request.h"

namespace quill {

class StepLog {
  public:
    // The normal level's line for a request answered with `result`, or
    // nothing when the operation only reads.
    static std::optional<std::string> answered(const Request& request, const Json& result);
    // The same for a request that ended in `error`.
    static std::optional<std::string> failed(const Request& request, const HelperError& error);
    // The verbose level's line as a request starts.
    static std::string received(const Request& request);
    // A request line that could not be read.
    static std::string unreadable(const ParseFailure& failure);
    static std::string humanInput(std::string_view source, std::string_view leaseId);
    static std::string siteChanged(const std::optional<std::string>& host);
    static std::string desktopEvent(std::string_view name);

    // What an action does, without its text: "type_text (12 characters)".
    static std::string action(const Action& action);
    // An act result: "act s3 press button \"Send\" in w1: send_external, executed".
    static std::string act(const ActRequest& request, const Json& result);
    // A name in double quotes, safe for the line; a quote inside becomes \".
    static std::string quoted(std::string_view name);

  private:
    static std::string ending(const Json& result);
};

}  // namespace quill
