#include "core/observation_json.h"

#include <algorithm>
#include <utility>

#include "core/action_kind.h"
#include "core/press_kinds.h"
#include "core/target_refusal.h"

namespace quill {
namespace {

// Members are emplaced in key order with an end hint, so building an element
// costs no searching in its map.
void put(Json::object_t& object, const char* key, Json value) {
    object.emplace_hint(object.end(), key, std::move(value));
}

Json elementValue(const Observation& o, const RawNode& node, PressKinds& kinds,
                  bool withChildren = true) {
    Json::object_t out;
    const auto& actions = offeredActions(node);
    const bool pressable = std::find(actions.begin(), actions.end(), "press") != actions.end();

    put(out, "actions", actions);
    if (withChildren && !node.children.empty()) {
        Json::array_t children;
        children.reserve(node.children.size());
        for (const auto& child : node.children) children.push_back(elementValue(o, *child, kinds));
        put(out, "children", std::move(children));
    }
    if (pressable) put(out, "commitKind", wireName(kinds.of(node)));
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
    if (const auto& value = Observation::shownValue(node)) put(out, "value", *value);
    return out;
}

}  // namespace

// Present only with `truncated`: a whole reading leaves nothing out.
Json omittedJSON(const Omitted& o) {
    return Json{{"nodes", o.nodes},
                {"reasons", Json{{"error", o.error}, {"limit", o.limit}, {"timeout", o.timeout}}}};
}

Json observationJSON(const Observation& o, const CommitClassifier& classifier) {
    PressKinds kinds(o, classifier);
    Json::object_t out;
    put(out, "app", o.window().app.json());
    put(out, "containsSecureField", o.containsSecureField());
    if (o.focused()) put(out, "focusedElementId", o.id(*o.focused()).value_or(""));
    put(out, "frame", o.window().frame.json());
    put(out, "observationVersion", o.version());
    if (o.truncated()) put(out, "omitted", omittedJSON(o.omitted()));
    put(out, "root", elementValue(o, o.root(), kinds));
    put(out, "scale", o.window().scale);
    put(out, "secureFocus", o.secureFocus());
    put(out, "terminal", o.terminal());
    put(out, "truncated", o.truncated());
    put(out, "windowId", o.window().windowId);
    return out;
}

Json elementJSON(const Observation& o, const RawNode& node, const CommitClassifier& classifier) {
    PressKinds kinds(o, classifier);
    return elementValue(o, node, kinds);
}

Json elementAloneJSON(const Observation& o, const RawNode& node, PressKinds& kinds) {
    return elementValue(o, node, kinds, /*withChildren=*/false);
}

}  // namespace quill

namespace quill {
namespace {

void writeRect(JsonLine& w, const Rect& r) {
    w.beginObject();
    w.key("height");
    w.number(r.height);
    w.key("width");
    w.number(r.width);
    w.key("x");
    w.number(r.x);
    w.key("y");
    w.number(r.y);
    w.endObject();
}

// The same object as elementJSON, member by member, in key order.
void writeElement(JsonLine& w, const Observation& o, const RawNode& node, PressKinds& kinds) {
    w.beginObject();
    w.key("actions");
    w.beginArray();
    bool pressable = false;
    for (const auto& action : offeredActions(node)) {
        w.string(action);
        pressable = pressable || action == "press";
    }
    w.endArray();
    if (!node.children.empty()) {
        w.key("children");
        w.beginArray();
        for (const auto& child : node.children) writeElement(w, o, *child, kinds);
        w.endArray();
    }
    if (pressable) {
        w.key("commitKind");
        w.string(wireName(kinds.of(node)));
    }
    if (node.defaultButton) {
        w.key("defaultButton");
        w.boolean(true);
    }
    w.key("enabled");
    w.boolean(node.enabled);
    w.key("focused");
    w.boolean(node.focused);
    w.key("frame");
    writeRect(w, node.frame);
    w.key("id");
    auto found = o.ids().find(&node);
    w.string(found == o.ids().end() ? std::string_view() : std::string_view(found->second));
    if (!node.name.empty()) {
        w.key("name");
        w.string(node.name);
    }
    w.key("nativeRole");
    w.string(node.nativeRole);
    w.key("role");
    w.string(node.role);
    w.key("secure");
    w.boolean(node.secure);
    if (node.selected) {
        w.key("selected");
        w.boolean(*node.selected);
    }
    if (const auto& value = Observation::shownValue(node)) {
        w.key("value");
        w.string(*value);
    }
    w.endObject();
}

}  // namespace

void writeObservation(JsonLine& w, const Observation& o, const CommitClassifier& classifier) {
    w.beginObject();
    w.key("app");
    w.value(o.window().app.json());
    w.key("containsSecureField");
    w.boolean(o.containsSecureField());
    if (o.focused()) {
        w.key("focusedElementId");
        w.string(o.id(*o.focused()).value_or(""));
    }
    w.key("frame");
    writeRect(w, o.window().frame);
    w.key("observationVersion");
    w.string(o.version());
    if (o.truncated()) {
        w.key("omitted");
        w.value(omittedJSON(o.omitted()));
    }
    w.key("root");
    PressKinds kinds(o, classifier);
    writeElement(w, o, o.root(), kinds);
    w.key("scale");
    w.number(o.window().scale);
    w.key("secureFocus");
    w.boolean(o.secureFocus());
    w.key("terminal");
    w.boolean(o.terminal());
    w.key("truncated");
    w.boolean(o.truncated());
    w.key("windowId");
    w.string(o.window().windowId);
    w.endObject();
}

std::string observationLine(const std::string& id, const Observation& o,
                            const CommitClassifier& classifier) {
    JsonLine w;
    w.beginObject();
    w.key("id");
    w.string(id);
    w.key("ok");
    w.boolean(true);
    w.key("result");
    writeObservation(w, o, classifier);
    w.endObject();
    return w.take();
}

}  // namespace quill
