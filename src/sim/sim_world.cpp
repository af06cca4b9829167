// The parts of the simulated desktop's world that its sources share: what a
// node is called, where a window stands, and what pressing an element does.
#include "sim/sim_world.h"

#include <algorithm>
#include <stdexcept>

namespace quill::sim::detail {

void strict(const std::string& what) {
    throw std::logic_error("simulated macOS: " + what);
}

bool isTextRole(const Node& node) {
    auto role = node.attributes.find("AXRole");
    if (role == node.attributes.end() || !role->second.isString()) return false;
    const std::string& r = role->second.text;
    return r == "AXTextField" || r == "AXTextArea" || r == "AXComboBox";
}

std::string roleOf(const Node& node) {
    auto role = node.attributes.find("AXRole");
    return role != node.attributes.end() && role->second.isString() ? role->second.text : "";
}

std::string titleOf(const Node& node) {
    for (const char* key : {"AXTitle", "AXDescription"}) {
        auto found = node.attributes.find(key);
        if (found != node.attributes.end() && found->second.isString() &&
            !found->second.text.empty())
            return found->second.text;
    }
    return "";
}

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

}  // namespace quill::sim::detail
