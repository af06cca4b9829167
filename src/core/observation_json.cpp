// The observation as the broker sees it: one object holding the window, the
// version, the safety flags and the whole element tree. Each pressable element
// shows the commit kind a press would have, so the broker can plan clearances.
#include <algorithm>
#include <utility>

#include "core/action_kind.h"
#include "core/classifier.h"
#include "core/observation.h"

namespace quill {
namespace {

// Members are emplaced in key order with an end hint, so building an element
// costs no searching in its map.
void put(Json::object_t& object, const char* key, Json value) {
    object.emplace_hint(object.end(), key, std::move(value));
}

}  // namespace

Json Observation::json() const {
    Json::object_t out;
    put(out, "app", window_.app.json());
    put(out, "containsSecureField", containsSecureField_);
    if (focused_) put(out, "focusedElementId", id(*focused_).value_or(""));
    put(out, "frame", window_.frame.json());
    put(out, "observationVersion", version_);
    put(out, "root", elementJSON(*root_));
    put(out, "scale", window_.scale);
    put(out, "secureFocus", secureFocus());
    put(out, "terminal", terminal_);
    put(out, "truncated", truncated_);
    put(out, "windowId", window_.windowId);
    return out;
}

Json Observation::elementJSON(const RawNode& node) const {
    Json::object_t out;
    const bool pressable =
        std::find(node.actions.begin(), node.actions.end(), "press") != node.actions.end();

    put(out, "actions", node.actions);
    if (!node.children.empty()) {
        Json::array_t children;
        children.reserve(node.children.size());
        for (const auto& child : node.children) children.push_back(elementJSON(*child));
        put(out, "children", std::move(children));
    }
    if (pressable) {
        ClassifyInput input{};
        input.actionType = "press";
        input.role = node.role;
        input.name = node.name;
        input.terminal = terminal_;
        input.defaultButton = node.defaultButton;
        input.systemCalculator = systemCalculator_;
        put(out, "commitKind", wireName(classifier_->classify(input)));
    }
    if (node.defaultButton) put(out, "defaultButton", true);
    put(out, "enabled", node.enabled);
    put(out, "focused", node.focused);
    put(out, "frame", node.frame.json());
    auto found = ids_.find(&node);
    put(out, "id", found == ids_.end() ? std::string() : found->second);
    if (!node.name.empty()) put(out, "name", node.name);
    put(out, "nativeRole", node.nativeRole);
    put(out, "role", node.role);
    put(out, "secure", node.secure);
    if (node.selected) put(out, "selected", *node.selected);
    // A password field's value is never written, whatever the platform read.
    if (!node.secure && node.value) put(out, "value", *node.value);
    return out;
}

}  // namespace quill
