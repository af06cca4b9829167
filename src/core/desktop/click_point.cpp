#include "core/desktop/click_point.h"

#include "core/desktop/helper_error.h"

namespace quill {

Point pointToClick(const Action& action, const RawNode* element, const Rect& windowFrame) {
    if (element) {
        if (!(element->frame.width > 0) || !(element->frame.height > 0))
            throw HelperError(ErrorCode::actionUnsupported, "the element has no position on screen",
                              ResultStatus::refused);
        return element->frame.center();
    }
    const Point p = action.point.value_or(Point{});
    if (!(p.x >= 0 && p.x < windowFrame.width && p.y >= 0 && p.y < windowFrame.height))
        throw HelperError(ErrorCode::targetMismatch, "the point is outside the window",
                          ResultStatus::refused);
    return Point{windowFrame.x + p.x, windowFrame.y + p.y};
}

}  // namespace quill
