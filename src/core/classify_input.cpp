#include "core/classify_input.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quill {
namespace {

// The element and the window flags every judgement in a window starts from.
ClassifyInput inputInWindow(std::string actionType, std::string role, std::string name,
                            const Observation& observation) {
    ClassifyInput input;
    input.actionType = std::move(actionType);
    input.role = std::move(role);
    input.name = std::move(name);
    input.terminal = observation.terminal();
    input.systemCalculator = observation.systemCalculator();
    return input;
}

bool isOneOf(std::string_view role, std::initializer_list<std::string_view> roles) {
    for (std::string_view candidate : roles)
        if (role == candidate) return true;
    return false;
}

// The node whose children hold `node`, or null for the root and for a node of
// another tree. Found by walking, since a tree keeps no parent links.
const RawNode* parentOf(const RawNode& root, const RawNode& node) {
    std::vector<const RawNode*> pending{&root};
    while (!pending.empty()) {
        const RawNode* at = pending.back();
        pending.pop_back();
        for (const auto& child : at->children) {
            if (child.get() == &node) return at;
            pending.push_back(child.get());
        }
    }
    return nullptr;
}

// The first node under `node` (not itself) shown under this name.
const RawNode* itemNamed(const RawNode& node, const std::string& name) {
    std::vector<const RawNode*> pending{&node};
    while (!pending.empty()) {
        const RawNode* at = pending.back();
        pending.pop_back();
        for (const auto& child : at->children) {
            if (child->name == name) return child.get();
            pending.push_back(child.get());
        }
    }
    return nullptr;
}

// Selecting a row, a cell or a tab among its siblings only moves a selection;
// the platforms press anything else they are asked to select.
bool isSelectableItem(const RawNode& node, const RawNode* parent) {
    if (parent == nullptr) return false;
    const std::string& role = node.role;
    const std::string& container = parent->role;
    if (role == "row" || role == "listitem" || role == "treeitem")
        return isOneOf(container, {"list", "table", "tree"});
    if (role == "cell") return isOneOf(container, {"row", "table"});
    if (role == "tab") return container == "group";
    return false;
}

// What a select will press, as a role and name, or nothing when it only
// moves a selection or picks an option that a pop-up shows.
std::optional<std::pair<std::string, std::string>> selectPress(const Action& action,
                                                               const RawNode* node,
                                                               const Observation& observation) {
    if (node == nullptr) return std::pair<std::string, std::string>{"button", ""};
    if (!action.value) {
        if (isSelectableItem(*node, parentOf(observation.root(), *node))) return std::nullopt;
        return std::pair{node->role, node->name};
    }
    const std::string& value = *action.value;
    const RawNode* item = itemNamed(*node, value);
    if (item && item->role == "button") return std::pair{item->role, value};
    const bool selectable = item && isSelectableItem(*item, parentOf(*node, *item));
    const bool popUp = isOneOf(node->role, {"popupbutton", "combobox"});
    if (popUp || isOneOf(node->role, {"list", "table", "tree", "group"})) {
        // A pop-up's options are menu items on some platforms, and choosing
        // one only sets its value; a list's menu item is pressed.
        if (!popUp && item && item->role == "menuitem") return std::pair{item->role, value};
        if (selectable) return std::nullopt;
        // Any other option is judged by its own name, so one that reads
        // "Delete all" needs clearing as its press would.
        return std::pair<std::string, std::string>{"popupbutton", value};
    }
    // A menu button, or anything else that opens a list of its own: the
    // choice is a menu item.
    return std::pair<std::string, std::string>{"menuitem", value};
}

// A key given as the character it types is judged as the key of that name:
// "\r" and "\n" press the default button as "return" does.
std::optional<std::string> namedKey(const std::optional<std::string>& key) {
    if (!key) return key;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> aliases = {{
        {"\r", "return"},
        {"\n", "return"},
        {"\r\n", "return"},
        {" ", "space"},
        {"\t", "tab"},
    }};
    for (const auto& [typed, name] : aliases)
        if (*key == typed) return std::string(name);
    return key;
}

}  // namespace

ClassifyInput pressInput(const RawNode& node, const Observation& observation) {
    return inputInWindow("press", node.role, node.judgedName(), observation);
}

ClassifyInput pressInput(const std::string& role, const std::string& name,
                         const Observation& observation) {
    return inputInWindow("press", role, name, observation);
}

ClassifyInput actInput(const Action& action, const RawNode* node, const Observation& observation) {
    ClassifyInput input =
        inputInWindow(std::string(wireName(action.type)), node ? node->role : "button",
                      node ? node->judgedName() : "", observation);
    input.key = namedKey(action.key);
    input.modifiers = action.modifiers;
    input.text = action.text;
    if (observation.focused()) {
        input.focusedRole = observation.focused()->role;
        input.focusedName = observation.focused()->name;
    }
    if (observation.defaultButton()) input.defaultButtonName = observation.defaultButton()->name;
    if (action.type == ActionType::menu) {
        // A menu choice is judged by the item chosen, whatever the target says.
        input.role = "menuitem";
        input.name = action.menuPath && !action.menuPath->empty() ? action.menuPath->back() : "";
    }
    if (action.type == ActionType::select) {
        // A select is judged by what it will press, not by its name.
        if (auto pressed = selectPress(action, node, observation)) {
            input.actionType = "press";
            input.role = std::move(pressed->first);
            input.name = std::move(pressed->second);
        }
    }
    return input;
}

}  // namespace quill
