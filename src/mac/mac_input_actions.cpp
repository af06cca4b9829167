#include "mac/mac_input_actions.h"

#include <optional>
#include <string>

#include "core/desktop/text.h"
#include "mac/action_results.h"
#include "mac/mac_key_guard.h"

namespace quill::mac {
namespace {

PerformOutcome stoppedBeforeInput() {
    return outcome("input", ResultStatus::interrupted, std::nullopt, {{"sent", 0}});
}

// A guard's refusal once `sent` of `of` characters went: refused while
// nothing was sent, interrupted after.
HelperError stoppedAt(const HelperError& why, std::size_t sent, std::size_t of) {
    Json details = why.details();
    details["sent"] = sent;
    details["of"] = of;
    std::string message = why.message();
    if (sent > 0) message += "; typing stopped";
    return HelperError(why.code(), message,
                       sent == 0 ? ResultStatus::refused : ResultStatus::interrupted, details);
}

}  // namespace

MacInputActions::MacInputActions(MacServices& services_, const MacLimits& limits_,
                                 Injector& injector_, MacFocus& focus_, MacPointer& pointer_)
    : services(services_), limits(limits_), injector(injector_), focus(focus_), pointer(pointer_) {}

void MacInputActions::readyForKeys(const ActContext& context, const FoundWindow& window) {
    focus.bringToFront(window);
    if (context.target) focus.takeFocus(targetElement(context.target), window);
    focus.refuseSecureFocus(window);
}

PerformOutcome MacInputActions::key(const Action& action, const ActContext& context,
                                    const FoundWindow& window) {
    readyForKeys(context, window);
    MacKeyGuard guard(services, limits, window, context);
    const std::string key = action.key.value_or("");
    if (context.shouldStop()) return stoppedBeforeInput();
    if (auto why = guard.beforeKeys()) throw *why;
    if (auto pressing = MacKeyGuard::pressingKey(key, action.modifiers))
        if (auto why = guard.beforePressingKey(*pressing)) throw *why;
    injector.key(key, action.modifiers);
    return outcome("input");
}

PerformOutcome MacInputActions::click(const Action& action, const ActContext& context,
                                      const FoundWindow& window) {
    CGPoint point = pointer.clickPoint(action, context.target, window);
    focus.bringToFront(window);
    pointer.verifyOwnsPoint(window, point);
    if (context.shouldStop()) return stoppedBeforeInput();
    // Judged once the pointer is there, right before the press: what lies
    // under it then is what the press reaches.
    if (!injector.click(point, action.button, action.count, context.shouldStop,
                        [&] { pointer.verifyHit(window, point, context); }))
        return stoppedBeforeInput();
    return outcome("input");
}

PerformOutcome MacInputActions::scroll(const Action& action, const ActContext& context,
                                       const FoundWindow& window) {
    Rect frame = context.target ? context.target->frame : window.info.frame;
    CGPoint point = frame.center();
    focus.bringToFront(window);
    pointer.verifyOwnsPoint(window, point);
    if (context.shouldStop()) return stoppedBeforeInput();
    injector.scroll(point, action.dx, action.dy);
    return outcome("input");
}

PerformOutcome MacInputActions::typeText(const Action& action, const ActContext& context,
                                         const FoundWindow& window) {
    readyForKeys(context, window);
    MacKeyGuard guard(services, limits, window, context);
    const std::string text = action.text.value_or("");
    const Injector::Typed typed =
        injector.typeGuarded(text, context.shouldStop, guard.focusGuard());
    const std::size_t of = graphemeCount(text);
    if (typed.stoppedBy) throw stoppedAt(*typed.stoppedBy, typed.sent, of);
    if (typed.sent < of)
        return outcome("input", ResultStatus::interrupted, std::nullopt,
                       {{"sent", typed.sent}, {"of", of}});
    return outcome("input");
}

}  // namespace quill::mac
