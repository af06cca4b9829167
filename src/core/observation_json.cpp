#include "core/observation_json.h"

#include <algorithm>
#include <utility>

#include "core/action_kind.h"

namespace quill {
namespace {

// Members are emplaced in key order with an end hint, so building an element
// costs no searching in its map.
void put(Json::object_t& object, const char* key, Json value) {
    object.emplace_hint(object.end(), key, std::move(value));
}

}  // namespace

Json observationJSON(const Observation& o, const CommitClassifier& classifier) {
    Json::object_t out;
    put(out, "app", o.window().app.json());
    put(out, "containsSecureField", o.containsSecureField());
    if (o.focused()) put(out, "focusedElementId", o.id(*o.focused()).value_or(""));
    put(out, "frame", o.window().frame.json());
    put(out, "observationVersion", o.version());
    put(out, "root", elementJSON(o, o.root(), classifier));
    put(out, "scale", o.window().scale);
    put(out, "secureFocus", o.secureFocus());
    put(out, "terminal", o.terminal());
    put(out, "truncated", o.truncated());
    put(out, "windowId", o.window().windowId);
    return out;
}

Json elementJSON(const Observation& o, const RawNode& node, const CommitClassifier& classifier) {
    Json::object_t out;
    const bool pressable =
        std::find(node.actions.begin(), node.actions.end(), "press") != node.actions.end();

    put(out, "actions", node.actions);
    if (!node.children.empty()) {
        Json::array_t children;
        children.reserve(node.children.size());
        for (const auto& child : node.children)
            children.push_back(elementJSON(o, *child, classifier));
        put(out, "children", std::move(children));
    }
    if (pressable) {
        ClassifyInput input{};
        input.actionType = "press";
        input.role = node.role;
        input.name = node.name;
        input.terminal = o.terminal();
        input.systemCalculator = o.systemCalculator();
        put(out, "commitKind", wireName(classifier.classify(input)));
    }
    if (node.defaultButton) put(out, "defaultButton", true);
    put(out, "enabled", node.enabled);
    put(out, "focused", node.focused);
    put(out, "frame", node.frame.json());
    auto found = o.ids().find(&node);
    put(out, "id", found == o.ids().end() ? std::string() : found->second);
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
