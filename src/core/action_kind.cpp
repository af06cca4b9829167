#include "core/action_kind.h"

#include "core/desktop/enum_names.h"

namespace quill {

std::string_view wireName(ActionKind kind) {
    switch (kind) {
        case ActionKind::sendExternal:
            return "send_external";
        case ActionKind::money:
            return "money";
        case ActionKind::publish:
            return "publish";
        case ActionKind::deleteKind:
            return "delete";
        case ActionKind::approve:
            return "approve";
        case ActionKind::configure:
            return "configure";
        case ActionKind::editRecord:
            return "edit_record";
        case ActionKind::notifyInternal:
            return "notify_internal";
        case ActionKind::runJob:
            return "run_job";
        case ActionKind::internalDraft:
            return "internal_draft";
        case ActionKind::unknown:
            return "unknown";
    }
    return {};
}

std::optional<ActionKind> actionKindFromWire(std::string_view name) {
    return enumFromWire<ActionKind>(name);
}

}  // namespace quill
