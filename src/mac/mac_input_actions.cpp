#include "mac/mac_input_actions.h"

#include <optional>
#include <string>

#include "core/desktop/text.h"
#include "mac/action_results.h"

namespace quill::mac {

MacInputActions::MacInputActions(Injector& injector_, MacFocus& focus_, MacPointer& pointer_)
    : injector(injector_), focus(focus_), pointer(pointer_) {}

void MacInputActions::readyForKeys(const ActContext& context, const FoundWindow& window) {
    focus.bringToFront(window);
    if (context.target) focus.takeFocus(targetElement(context.target), window);
    focus.refuseSecureFocus(window);
}

PerformOutcome MacInputActions::key(const Action& action, const ActContext& context,
                                    const FoundWindow& window) {
    readyForKeys(context, window);
    injector.key(action.key.value_or(""), action.modifiers);
    return outcome("input");
}

PerformOutcome MacInputActions::click(const Action& action, const ActContext& context,
                                      const FoundWindow& window) {
    CGPoint point = pointer.clickPoint(action, context.target, window);
    focus.bringToFront(window);
    pointer.verifyOwnsPoint(window, point);
    if (!injector.click(point, action.button, action.count, context.shouldStop))
        return outcome("input", ResultStatus::interrupted, std::nullopt, {{"sent", 0}});
    return outcome("input");
}

PerformOutcome MacInputActions::scroll(const Action& action, const ActContext& context,
                                       const FoundWindow& window) {
    Rect frame = context.target ? context.target->frame : window.info.frame;
    CGPoint point = frame.center();
    focus.bringToFront(window);
    pointer.verifyOwnsPoint(window, point);
    injector.scroll(point, action.dx, action.dy);
    return outcome("input");
}

PerformOutcome MacInputActions::typeText(const Action& action, const ActContext& context,
                                         const FoundWindow& window) {
    readyForKeys(context, window);
    const std::string text = action.text.value_or("");
    std::optional<std::string> unsafe;
    const std::size_t sent =
        injector.type(text, context.shouldStop, focus.focusGuard(window, unsafe));
    const std::size_t of = graphemeCount(text);
    if (unsafe)
        throw HelperError(ErrorCode::secureField, *unsafe + "; typing stopped",
                          ResultStatus::interrupted, {{"sent", sent}, {"of", of}});
    if (sent < of)
        return outcome("input", ResultStatus::interrupted, std::nullopt,
                       {{"sent", sent}, {"of", of}});
    return outcome("input");
}

}  // namespace quill::mac
