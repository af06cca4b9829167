#include "core/classify_input.h"

#include <string>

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
    input.key = action.key;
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
    return input;
}

}  // namespace quill
