#include "core/target_refusal.h"

namespace quill {

std::optional<HelperError> targetRefusal(const RawNode& node) {
    // Pressing, focusing or choosing a password field is the first step of
    // typing into it; all of it is left to the person.
    if (node.secure)
        return HelperError(ErrorCode::secureField, "the target is a password field",
                           ResultStatus::refused);
    return std::nullopt;
}

const std::vector<std::string>& offeredActions(const RawNode& node) {
    static const std::vector<std::string> none;
    return targetRefusal(node) ? none : node.actions;
}

}  // namespace quill
