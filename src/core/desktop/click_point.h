// Where a click action lands on screen, the same on every desktop.
#pragma once

#include "core/desktop/action.h"
#include "core/desktop/raw_tree.h"
#include "core/desktop/records.h"

namespace quill {

// The middle of the element when the action names one (refused with
// action_unsupported when it has no size on screen); otherwise the action's
// point, relative to the window's top-left corner, which must lie inside
// the window (else target_mismatch).
Point pointToClick(const Action& action, const RawNode* element, const Rect& windowFrame);

}  // namespace quill
