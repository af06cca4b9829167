#include "sim/sim_accessibility.h"

#include <algorithm>

#include "sim/world_changes.h"

namespace quill::sim {

SimAccessibility::SimAccessibility(SimState& state_, WorldChanges& changes_, MacServices& services_)
    : state(state_), changes(changes_), services(services_) {}

void SimAccessibility::count(const char* call) {
    ++counts[call];
}

std::map<std::string, std::uint64_t> SimAccessibility::messageCounts() const {
    std::lock_guard guard(state.lock);
    return counts;
}

std::uint64_t SimAccessibility::messageCount() const {
    std::lock_guard guard(state.lock);
    std::uint64_t total = 0;
    for (const auto& [call, n] : counts) total += n;
    return total;
}

void SimAccessibility::resetMessageCounts() {
    std::lock_guard guard(state.lock);
    counts.clear();
    reads.clear();
}

double SimAccessibility::hangWaits() const {
    std::lock_guard guard(state.lock);
    return waitedOnHangs;
}

std::vector<AttributeRead> SimAccessibility::attributeReads() const {
    std::lock_guard guard(state.lock);
    return reads;
}

struct SimAccessibility::Read {
    AXError error = kAXErrorSuccess;
    int id = 0;
};

SimAccessibility::Read SimAccessibility::begin(const Element& element, const std::string& attribute,
                                               const char* call) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != state.owner)
        strict(std::string(call) + " of a foreign element");
    double wait = 0;
    double delay = 0;
    AXError error = kAXErrorSuccess;
    {
        std::lock_guard guard(state.lock);
        count(call);
        delay = state.world.messageDelay;
        Node* node = state.world.node(sim->id);
        App* app = node ? state.world.app(node->pid) : nullptr;
        if (!node || !node->alive || !app || app->terminated) {
            error = kAXErrorInvalidUIElement;
        } else {
            float limit = sim->timeout.load();
            double timeout = limit > 0 ? limit : state.world.messagingTimeout;
            auto fault = node->faults.find(attribute);
            if (fault == node->faults.end()) fault = node->faults.find("*");
            if (app->hung) {
                error = kAXErrorCannotComplete;
                wait = timeout;
            } else if (fault != node->faults.end()) {
                error = fault->second;
                if (error == kAXErrorCannotComplete) wait = timeout;
            }
        }
        waitedOnHangs += wait;
    }
    if (delay > 0) services.sleep(delay);
    // A hung app answers nothing: the caller waits out its time limit.
    if (wait > 0) services.sleep(wait);
    return Read{error, sim->id};
}

Element SimAccessibility::AXUIElementCreateApplication(Pid pid) {
    std::lock_guard guard(state.lock);
    App* app = state.world.app(pid);
    // An element for a process that does not exist is made all the same;
    // messages to it fail.
    return state.world.handle(app ? app->node : -static_cast<int>(pid) - 1);
}

namespace {

// The apps' reactions to the helper's value writes; under the world's lock.
void countValueSet(World& w, const Node& node, Deferred& deferred) {
    for (auto& trigger : w.person) {
        if (trigger.fired || trigger.counts != std::string_view("sets")) continue;
        if (trigger.into && node.id != *trigger.into) continue;
        if (++trigger.seen < trigger.after) continue;
        trigger.fired = true;
        deferred.reactions.emplace_back(
            trigger.byPerson ? std::max(trigger.delay, 1e-6) : trigger.delay,
            Entry{trigger.action, trigger.path});
    }
}

}  // namespace

namespace detail {

// An attribute's value as the app answers it; under the world's lock.
Answer<Value> valueOf(World& w, int nodeId, const std::string& attribute) {
    Node* node = w.node(nodeId);
    if (!node || !node->alive) return {kAXErrorInvalidUIElement, {}};
    App& app = w.apps.at(node->pid);
    auto elements = [&](const std::vector<int>& ids) {
        std::vector<Value> out;
        for (int id : ids)
            if (Node* n = w.node(id); n && n->alive)
                out.push_back(Value::elementValue(w.handle(id)));
        return Value::arrayValue(std::move(out));
    };
    auto one = [&](std::optional<int> id) -> Answer<Value> {
        if (!id || !w.node(*id) || !w.node(*id)->alive) return {kAXErrorNoValue, {}};
        return {kAXErrorSuccess, Value::elementValue(w.handle(*id))};
    };
    if (node->application) {
        if (attribute == "AXWindows") return {kAXErrorSuccess, elements(app.windows)};
        if (attribute == "AXFocusedWindow") return one(app.focusedWindow);
        if (attribute == "AXFocusedUIElement") return one(app.focusedElement);
        if (attribute == "AXFrontmost")
            return {kAXErrorSuccess, Value::boolean(w.frontmost == app.pid)};
        if (attribute == "AXMenuBar") return one(app.menuBar);
        if (attribute == "AXChildren") return {kAXErrorSuccess, elements(node->children)};
    } else {
        if (attribute == "AXChildren") return {kAXErrorSuccess, elements(node->children)};
        if (attribute == "AXParent") {
            if (node->parent < 0) return {kAXErrorNoValue, {}};
            return one(node->parent);
        }
        if (attribute == "AXFocused")
            return {kAXErrorSuccess, Value::boolean(app.focusedElement == node->id)};
        if (attribute == "AXPosition" && node->frame)
            return {kAXErrorSuccess, Value::ax(AXValue{AXValue::Type::point, node->frame->x,
                                                       node->frame->y, 0, 0, 0})};
        if (attribute == "AXSize" && node->frame)
            return {kAXErrorSuccess,
                    Value::ax(AXValue{AXValue::Type::size, 0, 0, node->frame->width,
                                      node->frame->height, 0})};
        if (attribute == "AXWindow") {
            int at = node->id;
            while (Node* n = w.node(at)) {
                if (n->windowNumber) return one(at);
                at = n->parent;
            }
            return {kAXErrorNoValue, {}};
        }
    }
    auto found = node->attributes.find(attribute);
    if (found == node->attributes.end()) return {kAXErrorAttributeUnsupported, {}};
    return {kAXErrorSuccess, found->second};
}

}  // namespace detail

Answer<Value> SimAccessibility::AXUIElementCopyAttributeValue(const Element& element,
                                                              const std::string& attribute) {
    Read read = begin(element, attribute, "AXUIElementCopyAttributeValue");
    std::lock_guard guard(state.lock);
    if (Node* node = state.world.node(read.id)) reads.push_back({node->ref, attribute});
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    return valueOf(state.world, read.id, attribute);
}

Answer<std::vector<Value>> SimAccessibility::AXUIElementCopyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes, std::uint32_t options) {
    if (options != 0) strict("AXUIElementCopyMultipleAttributeValues with options");
    // One message; each attribute gets what its single read would give.
    Read read = begin(element, "batch", "AXUIElementCopyMultipleAttributeValues");
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    std::vector<Value> values;
    double wait = 0;
    {
        std::lock_guard guard(state.lock);
        Node* node = state.world.node(read.id);
        if (!node || !node->alive) return {kAXErrorInvalidUIElement, {}};
        App& app = state.world.apps.at(node->pid);
        for (const auto& attribute : attributes) reads.push_back({node->ref, attribute});
        if (app.refusesBatches) return {kAXErrorFailure, {}};
        auto* sim = dynamic_cast<const SimElement*>(element.get());
        const float limit = sim->timeout.load();
        const double timeout = limit > 0 ? limit : state.world.messagingTimeout;
        for (const auto& attribute : attributes) {
            auto fault = node->faults.find(attribute);
            if (fault == node->faults.end()) fault = node->faults.find("*");
            Answer<Value> one = fault != node->faults.end()
                                    ? Answer<Value>{fault->second, {}}
                                    : valueOf(state.world, read.id, attribute);
            if (one.error == kAXErrorCannotComplete) wait = timeout;
            values.push_back(one.error == kAXErrorSuccess
                                 ? std::move(one.value)
                                 : Value::ax(AXValue{AXValue::Type::error, 0, 0, 0, 0, one.error}));
        }
    }
    // An attribute the app is slow to compute holds up the whole answer.
    if (wait > 0) {
        {
            std::lock_guard guard(state.lock);
            waitedOnHangs += wait;
        }
        services.sleep(wait);
    }
    return {kAXErrorSuccess, std::move(values)};
}

Answer<std::vector<std::string>> SimAccessibility::AXUIElementCopyActionNames(
    const Element& element) {
    Read read = begin(element, "actions", "AXUIElementCopyActionNames");
    if (read.error != kAXErrorSuccess) return {read.error, {}};
    std::lock_guard guard(state.lock);
    Node* node = state.world.node(read.id);
    if (!node) return {kAXErrorInvalidUIElement, {}};
    return {kAXErrorSuccess, node->actions};
}

Answer<bool> SimAccessibility::AXUIElementIsAttributeSettable(const Element& element,
                                                              const std::string& attribute) {
    Read read = begin(element, "settable:" + attribute, "AXUIElementIsAttributeSettable");
    if (read.error != kAXErrorSuccess) return {read.error, false};
    std::lock_guard guard(state.lock);
    Node* node = state.world.node(read.id);
    if (!node) return {kAXErrorInvalidUIElement, false};
    if (node->application) return {kAXErrorSuccess, attribute == "AXFrontmost"};
    // An attribute the element does not have is not settable either.
    if (valueOf(state.world, read.id, attribute).error == kAXErrorAttributeUnsupported)
        return {kAXErrorAttributeUnsupported, false};
    return {kAXErrorSuccess, node->settable.count(attribute) > 0};
}

AXError SimAccessibility::AXUIElementSetAttributeValue(const Element& element,
                                                       const std::string& attribute,
                                                       const Value& value) {
    Read read = begin(element, "set:" + attribute, "AXUIElementSetAttributeValue");
    if (read.error != kAXErrorSuccess) return read.error;
    Deferred deferred;
    AXError error = setValue(read.id, attribute, value, deferred);
    changes.finish(deferred);
    return error;
}

AXError SimAccessibility::setValue(int id, const std::string& attribute, const Value& value,
                                   Deferred& deferred) {
    std::lock_guard guard(state.lock);
    World& w = state.world;
    Node* node = w.node(id);
    if (!node || !node->alive) return kAXErrorInvalidUIElement;
    App& app = w.apps.at(node->pid);
    const bool truthy = value.isNumber() && value.number != 0;
    if (node->application) {
        if (attribute == "AXFrontmost") {
            // An app that may not be active, or has ended, does not come forward.
            if (truthy && app.policy != 2 && !app.terminated) w.frontmost = app.pid;
            return kAXErrorSuccess;
        }
        if (attribute == "AXManualAccessibility") {
            node->attributes[attribute] = value;
            return kAXErrorSuccess;
        }
        return kAXErrorAttributeUnsupported;
    }
    if (attribute == "AXMain" && node->windowNumber) {
        if (truthy) {
            app.focusedWindow = node->id;
            raise(w, *node->windowNumber);
        }
        return kAXErrorSuccess;
    }
    if (!node->settable.count(attribute)) return kAXErrorAttributeUnsupported;
    if (attribute == "AXFocused") {
        if (truthy) app.focusedElement = node->id;
        return kAXErrorSuccess;
    }
    Value stored = value;
    // Some fields normalise what they are given, as a person's app may.
    if (node->trimsValue && stored.isString()) {
        auto first = stored.text.find_first_not_of(" \t\n");
        auto last = stored.text.find_last_not_of(" \t\n");
        stored.text = first == std::string::npos ? "" : stored.text.substr(first, last - first + 1);
    }
    node->attributes[attribute] = std::move(stored);
    if (attribute == "AXValue") countValueSet(w, *node, deferred);
    return kAXErrorSuccess;
}

AXError SimAccessibility::AXUIElementPerformAction(const Element& element,
                                                   const std::string& action) {
    Read read = begin(element, "action:" + action, "AXUIElementPerformAction");
    if (read.error != kAXErrorSuccess) return read.error;
    Deferred deferred;
    {
        std::lock_guard guard(state.lock);
        World& w = state.world;
        Node* node = w.node(read.id);
        if (!node || !node->alive) return kAXErrorInvalidUIElement;
        if (action == "AXRaise" && node->windowNumber) {
            raise(w, *node->windowNumber);
            return kAXErrorSuccess;
        }
        if (std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
            return kAXErrorActionUnsupported;
        if (action == "AXPress" || action == "AXConfirm") pressNode(w, *node, deferred.reactions);
        if (action == "AXCancel" && node->list) std::erase(node->children, *node->list);
    }
    changes.finish(deferred);
    return kAXErrorSuccess;
}

AXError SimAccessibility::AXUIElementSetMessagingTimeout(const Element& element, float seconds) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != state.owner)
        strict("AXUIElementSetMessagingTimeout of a foreign element");
    if (seconds < 0) return kAXErrorIllegalArgument;
    sim->timeout = seconds;
    return kAXErrorSuccess;
}

Answer<Pid> SimAccessibility::AXUIElementGetPid(const Element& element) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != state.owner)
        strict("AXUIElementGetPid of a foreign element");
    std::lock_guard guard(state.lock);
    Node* node = state.world.node(sim->id);
    if (!node) return {kAXErrorInvalidUIElement, 0};
    return {kAXErrorSuccess, node->pid};
}

Answer<Element> SimAccessibility::AXUIElementCopyElementAtPosition(const Element& application,
                                                                   float x, float y) {
    Read read = begin(application, "elementAtPosition", "AXUIElementCopyElementAtPosition");
    if (read.error != kAXErrorSuccess) return {read.error, Element()};
    std::lock_guard guard(state.lock);
    World& w = state.world;
    Node* node = w.node(read.id);
    if (!node || !node->application)
        strict("AXUIElementCopyElementAtPosition of a non-application");
    const CGPoint at{x, y};
    // The app's own windows, front to back, as the window server stacks them.
    for (const SimWindow& window : w.windows) {
        if (window.pid != node->pid || !window.onScreen || window.node < 0 ||
            !window.bounds.contains(at))
            continue;
        if (auto id = hit(w, window.node, at)) return {kAXErrorSuccess, w.handle(*id)};
    }
    return {kAXErrorNoValue, Element()};
}

bool SimAccessibility::hasAXUIElementGetWindow() {
    std::lock_guard guard(state.lock);
    return state.world.privateWindowLookup;
}

Answer<CGWindowID> SimAccessibility::AXUIElementGetWindow(const Element& element) {
    auto* sim = dynamic_cast<const SimElement*>(element.get());
    if (sim == nullptr || sim->owner != state.owner)
        strict("_AXUIElementGetWindow of a foreign element");
    std::lock_guard guard(state.lock);
    if (!state.world.privateWindowLookup)
        strict("_AXUIElementGetWindow called although it is missing");
    Node* node = state.world.node(sim->id);
    if (!node || !node->alive) return {kAXErrorInvalidUIElement, 0};
    if (!node->windowNumber) return {kAXErrorIllegalArgument, 0};
    return {kAXErrorSuccess, *node->windowNumber};
}

}  // namespace quill::sim
