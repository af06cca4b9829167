#include "linux/atspi_targets.h"

#include "core/desktop/helper_error.h"
#include "linux/atspi_actions.h"

namespace quill::linux_desktop {

ObjectRef refOfTarget(const RawNode* node) {
    if (node == nullptr || !node->handle)
        throw HelperError(ErrorCode::elementNotFound, "the action names no element to act on",
                          ResultStatus::refused);
    // Every handle of a snapshot this desktop read holds one of its objects.
    return *std::static_pointer_cast<const ObjectRef>(node->handle);
}

int pressIndex(AtspiTree& tree, const ObjectRef& ref, std::uint32_t role) {
    return pressActionIndex(tree.actionNames({ref}).front(), role);
}

}  // namespace quill::linux_desktop
