// Where a click lands, and whether the target window really owns that point
// or something else in front of it would take the click.
#include "mac/mac_pointer.h"

#include "core/desktop/click_point.h"
#include "core/desktop/helper_error.h"
#include "mac/ax.h"

namespace quill::mac {

CGPoint MacPointer::clickPoint(const Action& action, const RawNode* element,
                               const FoundWindow& window) {
    return pointToClick(action, element, window.info.frame);
}

void MacPointer::verifyOwnsPoint(const FoundWindow& window, CGPoint point) {
    auto list = services.CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    // Front to back: the first normal window under the point takes the click.
    for (const auto& entry : list.value_or(std::vector<Value>{})) {
        auto layer = integerValue(entry.find("kCGWindowLayer"));
        auto bounds = AX::windowBounds(entry);
        if (!layer || *layer != 0 || !bounds) continue;
        Rect r{bounds->x.value_or(0), bounds->y.value_or(0), bounds->width.value_or(0),
               bounds->height.value_or(0)};
        if (!r.contains(point)) continue;
        auto number = integerValue(entry.find("kCGWindowNumber"));
        if (number && "w" + std::to_string(*number) == window.info.windowId) return;
        // A sheet, pop-up or other window of the same app over its own window.
        auto owner = integerValue(entry.find("kCGWindowOwnerPID"));
        if (owner && *owner == window.info.pid && window.info.frame.contains(point)) return;
        throw HelperError(ErrorCode::targetMismatch, "another window covers that point",
                          ResultStatus::refused);
    }
    throw HelperError(ErrorCode::targetMismatch, "no window at that point", ResultStatus::refused);
}

}  // namespace quill::mac
