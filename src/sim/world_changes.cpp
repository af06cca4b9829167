// How the simulated desktop changes: the timeline's verbs, a person's input,
// and what pressing an element does.
#include <algorithm>

#include <unicode/unistr.h>

#include "sim/sim_world.h"
#include "sim/simulated_mac.h"

namespace quill::sim {

namespace detail {

void raise(World& w, CGWindowID number) {
    auto at = std::find_if(w.windows.begin(), w.windows.end(),
                           [&](const SimWindow& x) { return x.number == number; });
    if (at == w.windows.end()) return;
    SimWindow moved = *at;
    w.windows.erase(at);
    auto to = moved.keepInFront ? w.windows.begin()
                                : std::find_if(w.windows.begin(), w.windows.end(),
                                               [](const SimWindow& x) { return !x.keepInFront; });
    w.windows.insert(to, moved);
}

// Presses an element as the app would; under the world's lock.
void pressNode(World& w, Node& node, std::vector<std::pair<double, Entry>>& reactions) {
    if (node.list) {
        Json show = {{"do", "showList"}, {"node", node.id}};
        reactions.emplace_back(node.listDelay, Entry{show, node.path + ".list"});
    }
    // An item of an open pop-up list: the pop-up takes its title and closes.
    if (Node* parent = w.node(node.parent); parent && parent->listOf) {
        if (Node* popup = w.node(*parent->listOf)) {
            popup->attributes["AXValue"] = Value::string(titleOf(node));
            std::erase(popup->children, parent->id);
        }
    }
    for (const Entry& entry : node.onPress)
        reactions.emplace_back(entry.json.value("after", 0.0), entry);
}

// The window element that holds a node, or nothing.
std::optional<int> windowOf(World& w, int id) {
    for (Node* n = w.node(id); n; n = w.node(n->parent))
        if (n->windowNumber) return n->id;
    return std::nullopt;
}

// Depth-first order of a subtree, for moving the focus with Tab.
void walk(World& w, int id, std::vector<int>& out) {
    Node* n = w.node(id);
    if (!n || !n->alive) return;
    out.push_back(id);
    for (int child : n->children) walk(w, child, out);
}

// The deepest element under a point, in a window's tree.
std::optional<int> hit(World& w, int id, CGPoint p) {
    Node* n = w.node(id);
    if (!n || !n->alive) return std::nullopt;
    if (n->frame && !n->frame->contains(p)) return std::nullopt;
    for (auto child = n->children.rbegin(); child != n->children.rend(); ++child)
        if (auto deeper = hit(w, *child, p)) return deeper;
    return n->frame ? std::optional(id) : std::nullopt;
}

}  // namespace detail

void SimulatedMac::apply(const Json& entry) {
    applyAt(entry, "$");
}

void SimulatedMac::applyAt(const Json& entry, const std::string& path) {
    SceneNode given(entry, path);
    const std::string what = given.required("do").asString();
    Deferred deferred;
    {
        std::lock_guard guard(lock);
        World& w = *world;
        auto pidOf = [&] {
            Pid pid = static_cast<Pid>(given.required("pid").asInteger());
            if (!w.app(pid)) given.fail("no app with pid " + std::to_string(pid));
            return pid;
        };
        auto nodeOf = [&]() -> Node& {
            if (auto id = given.member("node"))
                return w.nodes.at(static_cast<int>(id->asInteger()));
            auto ref = given.required("ref");
            return w.nodes.at(w.resolve(ref, ref.asString()));
        };
        if (what == "lock" || what == "unlock") {
            w.locked = what == "lock";
            w.lockedValue.reset();
            auto found = w.observers.find(w.locked ? "com.apple.screenIsLocked"
                                                   : "com.apple.screenIsUnlocked");
            if (found != w.observers.end()) deferred.calls = found->second;
        } else if (what == "front") {
            w.frontmost = pidOf();
        } else if (what == "hang" || what == "unhang") {
            w.apps.at(pidOf()).hung = what == "hang";
        } else if (what == "terminate") {
            w.apps.at(pidOf()).terminated = true;
        } else if (what == "secureInput") {
            w.secureInput = given.required("on").asBool();
        } else if (what == "openWindow") {
            App& app = w.apps.at(pidOf());
            addWindowNow(w, app, given.required("window"), true);
            raise(w,
                  static_cast<CGWindowID>(given.required("window").required("number").asInteger()));
            if (given.boolOr("focus", true) && !app.windows.empty())
                app.focusedWindow =
                    w.window(static_cast<CGWindowID>(
                                 given.required("window").required("number").asInteger()))
                        ->node;
        } else if (what == "closeWindow" || what == "minimize") {
            CGWindowID number = static_cast<CGWindowID>(given.required("number").asInteger());
            SimWindow* window = w.window(number);
            if (!window) given.fail("no window " + std::to_string(number));
            if (what == "minimize") {
                window->onScreen = false;
                if (Node* n = w.node(window->node))
                    n->attributes["AXMinimized"] = Value::boolean(true);
            } else {
                if (Node* n = w.node(window->node)) n->alive = false;
                if (App* app = w.app(window->pid)) {
                    std::erase(app->windows, window->node);
                    if (app->focusedWindow == window->node)
                        app->focusedWindow = app->windows.empty()
                                                 ? std::nullopt
                                                 : std::optional(app->windows.front());
                }
                std::erase_if(w.windows, [&](const SimWindow& x) { return x.number == number; });
            }
        } else if (what == "set") {
            Node& node = nodeOf();
            std::string attribute = given.required("attribute").asString();
            if (attribute == "frame")
                node.frame = given.required("value").asRect();
            else
                node.attributes[attribute] = parseValue(w, given.required("value"));
        } else if (what == "focus") {
            Node& node = nodeOf();
            App& app = w.apps.at(node.pid);
            app.focusedElement = node.id;
            // The window that holds the focus is the app's focused window.
            if (auto window = windowOf(w, node.id)) app.focusedWindow = *window;
        } else if (what == "press") {
            pressNode(w, nodeOf(), deferred.reactions);
        } else if (what == "remove") {
            Node& node = nodeOf();
            node.alive = false;
            if (Node* parent = w.node(node.parent)) std::erase(parent->children, node.id);
            App& app = w.apps.at(node.pid);
            if (app.focusedElement == node.id) app.focusedElement.reset();
        } else if (what == "showList" || what == "hideList") {
            Node& popup = nodeOf();
            if (popup.list) {
                std::erase(popup.children, *popup.list);
                if (what == "showList") popup.children.push_back(*popup.list);
            }
        } else if (what == "key" || what == "move" || what == "click" || what == "modifier") {
            // A person's input: no marker, and it reaches the apps and the taps alike.
            std::vector<PostedEvent> events;
            PostedEvent e;
            e.fromPerson = true;
            e.flags = static_cast<std::uint64_t>(given.numberOr("flags", 0));
            auto pointOf = [&] {
                if (auto offset = given.member("offset")) {
                    Rect d{offset->json()[0].get<double>(), offset->json()[1].get<double>(), 0, 0};
                    return CGPoint{w.helperPoint.x + d.x, w.helperPoint.y + d.y};
                }
                auto p = given.required("point");
                return CGPoint{p.json()[0].get<double>(), p.json()[1].get<double>()};
            };
            if (what == "key") {
                e.type = kCGEventKeyDown;
                e.keyCode = static_cast<std::uint16_t>(given.numberOr("keyCode", 0));
                if (auto text = given.optionalString("text")) {
                    icu::UnicodeString u = icu::UnicodeString::fromUTF8(*text);
                    e.text.assign(u.getBuffer(), u.getBuffer() + u.length());
                }
                events.push_back(e);
                e.type = kCGEventKeyUp;
                events.push_back(e);
            } else if (what == "modifier") {
                e.type = kCGEventFlagsChanged;
                events.push_back(e);
            } else if (what == "move") {
                e.type = kCGEventMouseMoved;
                e.point = pointOf();
                events.push_back(e);
            } else {
                e.point = pointOf();
                e.clickState = 1;
                e.type = kCGEventLeftMouseDown;
                events.push_back(e);
                e.type = kCGEventLeftMouseUp;
                events.push_back(e);
            }
            for (const auto& event : events) deliver(event, deferred);
        } else if (what == "openGoToFolder") {
            Node& panel = nodeOf();
            Node box;
            box.id = w.nextId++;
            box.pid = panel.pid;
            box.parent = panel.id;
            box.attributes["AXRole"] = Value::string("AXTextField");
            box.attributes["AXDescription"] = Value::string("Go to the folder:");
            box.attributes["AXValue"] = Value::string("");
            if (panel.goToSecure) {
                box.ref = "secret";
                box.attributes["AXSubrole"] = Value::string("AXSecureTextField");
                box.attributes["AXValue"] = Value::string("hunter2");
            }
            box.settable = {"AXValue", "AXFocused"};
            if (panel.frame) box.frame = Rect{panel.frame->x + 20, panel.frame->y + 40, 300, 22};
            box.goToBoxOf = panel.id;
            const int id = box.id;
            w.nodes.emplace(id, std::move(box));
            panel.children.push_back(id);
            // The box takes the focus, as the platform's does.
            w.apps.at(panel.pid).focusedElement = id;
        } else if (what == "disableTap") {
            for (auto& tap : w.liveTaps())
                if (tap->enabled && tap->runLoop) {
                    tap->enabled = false;
                    auto event = std::make_shared<SimEvent>();
                    event->event.type = kCGEventTapDisabledByTimeout;
                    deferred.calls.push_back([tap, event] {
                        tap->runLoop->post(
                            [tap, event] { tap->callback(kCGEventTapDisabledByTimeout, event); });
                    });
                }
        } else {
            given.fail("unknown \"" + what + "\"");
        }
    }
    finish(deferred);
}

}  // namespace quill::sim
