// What the classifier is told about an action in an observed window. The
// observation writers judge a press on every pressable element and act judges
// the step it is about to take; both describe the element and the window the
// same way, here.
#pragma once

#include "core/classifier.h"
#include "core/desktop/action.h"
#include "core/desktop/observation.h"

namespace quill {

// A press on `node`: what an observation shows as the element's commit kind.
ClassifyInput pressInput(const RawNode& node, const Observation& observation);
// A press on a control known by its role and name alone: what a key or a
// click reaches that the step did not name.
ClassifyInput pressInput(const std::string& role, const std::string& name,
                         const Observation& observation);

// The action of an act step on its target (null when it names none), with
// what the window's focus and default button add for keys and typing.
ClassifyInput actInput(const Action& action, const RawNode* node, const Observation& observation);

}  // namespace quill
