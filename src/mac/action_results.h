// What the steps of an action make of what they were given and what the app
// answered: the element a node of the observation holds, an accessibility
// result as a HelperError, and the step's outcome.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/desktop.h"
#include "mac/ax.h"
#include "mac/mac_services.h"

namespace quill::mac {

// An accessibility result as a HelperError: a rejected request certainly did
// not happen (failed); one the app did not answer, or answered oddly, may
// have (uncertain). `what` names the step in the message.
void check(AXError result, const std::string& what);

// The element of the action's target; element_not_found when it names none.
Element targetElement(const RawNode* node);

PerformOutcome outcome(std::string method, ResultStatus status = ResultStatus::executed,
                       std::optional<Json> readback = std::nullopt, Json details = Json::object());

}  // namespace quill::mac
