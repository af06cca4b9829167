#include "core/press_kinds.h"

#include "core/classify_input.h"

namespace quill {

PressKinds::PressKinds(const Observation& observation_, const CommitClassifier& classifier_)
    : observation(observation_), classifier(classifier_) {}

ActionKind PressKinds::of(const RawNode& node) {
    auto& byName = kinds.try_emplace(node.role).first->second;
    // By the name judged, not the one shown: two long names may agree up to
    // the cut.
    const std::string& name = node.judgedName();
    if (auto found = byName.find(name); found != byName.end()) return found->second;
    ActionKind kind = classifier.classify(pressInput(node, observation));
    byName.emplace(name, kind);
    return kind;
}

}  // namespace quill
