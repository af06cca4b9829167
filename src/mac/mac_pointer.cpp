// Where a click lands, and whether the target window really owns that point
// or something else in front of it would take the click.
#include "mac/mac_pointer.h"

#include "core/desktop/click_point.h"
#include "core/desktop/helper_error.h"
#include "mac/action_results.h"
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

void MacPointer::verifyHit(const FoundWindow& window, CGPoint point, const ActContext& context) {
    MacServices& ax = services;
    auto moved = [](const std::string& why) {
        return HelperError(ErrorCode::targetMoved, why + "; nothing was clicked",
                           ResultStatus::refused);
    };
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits.windowMessagingTimeout));
    auto hit = ax.AXUIElementCopyElementAtPosition(application, static_cast<float>(point.x),
                                                   static_cast<float>(point.y));
    if (hit.error != kAXErrorSuccess || !hit.value)
        throw moved("what lies at the point cannot be told");
    ax.AXUIElementSetMessagingTimeout(hit.value, static_cast<float>(limits.windowMessagingTimeout));
    // A click by element answers for the element; one by point for the window.
    const Element within = context.target ? targetElement(context.target) : window.element;
    if (!controls.isWithin(hit.value, within, limits.hitAncestorLimit))
        throw moved(context.target ? "another element lies over the target"
                                   : "the point is not in the window");
    // The target itself was judged when the step was; a control inside it
    // (or, by point, any control) is what the press reaches.
    auto pressed = controls.pressedBy(hit.value, within, limits.hitAncestorLimit);
    if (!pressed) return;
    LiveControl control = controls.read(*pressed);
    if (control.takesText) return;
    if (auto refusal = context.pressRefusal(control.role, control.name)) throw *refusal;
}

}  // namespace quill::mac
