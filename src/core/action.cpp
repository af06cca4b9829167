#include "core/action.h"

#include <array>
#include <utility>

namespace quill {
namespace {

constexpr std::array<std::pair<ActionType, std::string_view>, 10> actionTypeNames{{
    {ActionType::press, "press"},
    {ActionType::focus, "focus"},
    {ActionType::select, "select"},
    {ActionType::menu, "menu"},
    {ActionType::key, "key"},
    {ActionType::click, "click"},
    {ActionType::scroll, "scroll"},
    {ActionType::setValue, "set_value"},
    {ActionType::fileDialog, "file_dialog"},
    {ActionType::typeText, "type_text"},
}};

}  // namespace

std::string_view wireName(ActionType type) {
    for (const auto& [t, name] : actionTypeNames)
        if (t == type) return name;
    return "press";
}

std::optional<ActionType> actionTypeFromWire(std::string_view name) {
    for (const auto& [t, n] : actionTypeNames)
        if (n == name) return t;
    return std::nullopt;
}

bool isFallback(ActionType type) {
    switch (type) {
        case ActionType::key:
        case ActionType::click:
        case ActionType::scroll:
        case ActionType::fileDialog:
        case ActionType::typeText: return true;
        default: return false;
    }
}

}  // namespace quill
