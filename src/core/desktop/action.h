// One UI action of an `act` step, as the broker sends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/records.h"

namespace quill {

enum class ActionType {
    press,
    focus,
    select,
    menu,
    key,
    click,
    scroll,
    setValue,
    fileDialog,
    typeText
};

std::string_view wireName(ActionType type);
std::optional<ActionType> actionTypeFromWire(std::string_view name);
// Fallback types inject input and are held to stricter checks by the act pipeline.
bool isFallback(ActionType type);

struct Action {
    explicit Action(ActionType type_) : type(type_) {}

    ActionType type;
    std::optional<std::string> elementId;
    std::optional<std::string> value;
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> menuPath;
    std::optional<std::string> directory;
    std::optional<std::string> fileName;
    std::optional<std::string> key;
    std::vector<std::string> modifiers;
    std::optional<Point> point;
    std::string button = "left";
    std::int64_t count = 1;
    double dx = 0;
    double dy = 0;
};

}  // namespace quill
