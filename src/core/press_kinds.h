// The commit kinds of the presses in one observation. A window repeats its
// labels (every row of a list with its own "Delete"), and within one
// observation a press is judged by its role and name alone, so each distinct
// pair is classified once.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/action_kind.h"
#include "core/classifier.h"
#include "core/desktop/observation.h"

namespace quill {

class PressKinds {
  public:
    // Both outlive this.
    PressKinds(const Observation& observation, const CommitClassifier& classifier);

    // The kind a press on `node` of this observation would have.
    ActionKind of(const RawNode& node);

  private:
    const Observation& observation;
    const CommitClassifier& classifier;
    // By role, then by name; found without copying either.
    std::map<std::string, std::map<std::string, ActionKind, std::less<>>, std::less<>> kinds;
};

}  // namespace quill
