// The commit kinds an action can have, shared by the lexicon, the classifier,
// envelopes, act results and observations.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quill {

enum class ActionKind {
    sendExternal,
    money,
    publish,
    deleteKind,  // "delete"; `delete` is a C++ keyword
    approve,
    configure,
    editRecord,
    notifyInternal,
    runJob,
    internalDraft,
    unknown,
};

inline constexpr std::array<ActionKind, 11> allActionKinds{
    ActionKind::sendExternal,  ActionKind::money,          ActionKind::publish,
    ActionKind::deleteKind,    ActionKind::approve,        ActionKind::configure,
    ActionKind::editRecord,    ActionKind::notifyInternal, ActionKind::runJob,
    ActionKind::internalDraft, ActionKind::unknown,
};

std::string_view wireName(ActionKind kind);
// Exact comparison with the eleven wire names.
std::optional<ActionKind> actionKindFromWire(std::string_view name);

}  // namespace quill
