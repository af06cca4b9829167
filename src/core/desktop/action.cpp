#include "core/desktop/action.h"

#include "core/desktop/enum_names.h"

namespace quill {

std::string_view wireName(ActionType type) {
    switch (type) {
        case ActionType::press:
            return "press";
        case ActionType::focus:
            return "focus";
        case ActionType::select:
            return "select";
        case ActionType::menu:
            return "menu";
        case ActionType::key:
            return "key";
        case ActionType::click:
            return "click";
        case ActionType::scroll:
            return "scroll";
        case ActionType::setValue:
            return "set_value";
        case ActionType::fileDialog:
            return "file_dialog";
        case ActionType::typeText:
            return "type_text";
    }
    return {};
}

std::optional<ActionType> actionTypeFromWire(std::string_view name) {
    return enumFromWire<ActionType>(name);
}

bool isFallback(ActionType type) {
    switch (type) {
        case ActionType::key:
        case ActionType::click:
        case ActionType::scroll:
        case ActionType::fileDialog:
        case ActionType::typeText:
            return true;
        default:
            return false;
    }
}

}  // namespace quill
