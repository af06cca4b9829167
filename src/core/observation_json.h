// The observation as the broker sees it: one object holding the window, the
// version, the safety flags and the whole element tree. Each pressable element
// shows the commit kind a press would have, so the broker can plan clearances.
#pragma once

#include <string>

#include "core/classifier.h"
#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "core/json_line.h"
#include "core/press_kinds.h"

namespace quill {

Json observationJSON(const Observation& observation, const CommitClassifier& classifier);
// One element object, with its subtree.
Json elementJSON(const Observation& observation, const RawNode& node,
                 const CommitClassifier& classifier);
// What a cut reading left out, as an observation's "omitted".
Json omittedJSON(const Omitted& omitted);
// One element object without its children, as find answers it; `kinds`
// belongs to the observation.
Json elementAloneJSON(const Observation& observation, const RawNode& node, PressKinds& kinds);

// The same observation written straight into a line, without building a JSON
// value: the bytes Wire::encode would write for observationJSON.
void writeObservation(JsonLine& line, const Observation& observation,
                      const CommitClassifier& classifier);
// The whole answer line of an observe request.
std::string observationLine(const std::string& id, const Observation& observation,
                            const CommitClassifier& classifier);

}  // namespace quill
