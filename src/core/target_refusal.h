// What the helper will not do to an element for what the element is. The act
// pipeline refuses a step aimed at such an element, and the observation lists
// an element's actions through the same rule, so an element never offers an
// action that a step on it would be refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/desktop/helper_error.h"
#include "core/desktop/raw_tree.h"

namespace quill {

// The refusal of every action aimed at this element, or nothing.
std::optional<HelperError> targetRefusal(const RawNode& node);

// The node's actions that a step aimed at it may carry out: none on an
// element that is refused as a target.
const std::vector<std::string>& offeredActions(const RawNode& node);

}  // namespace quill
