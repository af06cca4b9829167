#include "linux/linux_focus.h"

#include <memory>
#include <utility>

#include "core/desktop/helper_error.h"
#include "linux/atspi_roles.h"
#include "linux/secure_fields.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {

LinuxFocus::LinuxFocus(X11Session& x11_, AtspiBus& bus_, WindowInventory& inventory_,
                       const LinuxLimits& limits_, WaitClock& clock_)
    : x11(x11_), bus(bus_), inventory(inventory_), limits(limits_), clock(clock_) {}

void LinuxFocus::bringToFront(const FoundWindow& window) {
    AtspiTree tree(bus, limits.busTimeout);
    auto active = [&] {
        auto frame = tree.describe({window.frame}).front();
        return frame && frame->has(State::active);
    };
    if (active()) return;
    x11.activate(window.x.id);
    WaitDeadline until(clock, limits.frontmostWait);
    do {
        if (active()) return;
        clock.sleep(limits.frontmostPoll);
    } while (!until.passed());
    throw HelperError(ErrorCode::targetNotFrontmost, "the target window did not come to the front",
                      ResultStatus::refused);
}

void LinuxFocus::takeFocus(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window) {
    if (tree.focusedUnder(window.frame) == ref) return;
    tree.grabFocus(ref);
    WaitDeadline until(clock, limits.frontmostWait);
    // Keys go wherever the focus is: never into another element than the one named.
    while (tree.focusedUnder(window.frame) != ref) {
        if (until.passed())
            throw HelperError(ErrorCode::actionFailed,
                              "the element did not take the focus; nothing was typed",
                              ResultStatus::refused);
        clock.sleep(limits.frontmostPoll);
    }
}

void LinuxFocus::keyboardFree(X11Injector& to) {
    // Keys sent while a prompt holds the keyboard would go into the prompt.
    if (to.keyboardGrabbed())
        throw HelperError(ErrorCode::secureField,
                          "another program holds the keyboard, as a password prompt does",
                          ResultStatus::refused);
}

bool LinuxFocus::holdsPassword(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window) {
    auto described = tree.describe({ref}).front();
    // An object that does not say what it is may be the password field.
    if (!described) return true;
    std::string label;
    if (described->name.empty())
        if (auto labels = tree.labelledBy({ref}).front(); !labels.empty())
            if (auto by = tree.describe({labels.front()}).front()) label = by->name;
    return isSecureField(described->role, described->name, label, window.x.title);
}

std::optional<std::string> LinuxFocus::focusRefusal(AtspiTree& tree, const FoundWindow& window,
                                                    X11Injector& to) {
    if (to.keyboardGrabbed())
        return "another program holds the keyboard, as a password prompt does";
    // Keys go to the active window: after a Return it may be a new one.
    FoundWindow active = window;
    if (auto id = x11.activeWindow(); id && *id != window.x.id) {
        try {
            active = inventory.find("w" + std::to_string(*id));
        } catch (const HelperError&) {
            return "the focus moved to a window that cannot be read";
        }
    }
    // Asked of the app itself: an observation may have stopped short of the
    // field. A window just brought forward hands its focus to a widget a
    // moment later, and says meanwhile that nothing has it.
    auto focused = tree.focusedUnder(active.frame);
    WaitDeadline until(clock, limits.focusSettle);
    while (!focused && !until.passed()) {
        clock.sleep(limits.focusPoll);
        focused = tree.focusedUnder(active.frame);
    }
    if (focused && holdsPassword(tree, *focused, active)) return "a password field has the focus";
    return std::nullopt;
}

void LinuxFocus::refuseSecureFocus(AtspiTree& tree, const FoundWindow& window, X11Injector& to) {
    if (auto reason = focusRefusal(tree, window, to))
        throw HelperError(ErrorCode::secureField, *reason, ResultStatus::refused);
}

LinuxKeyGuard LinuxFocus::keyGuard(AtspiTree& tree, const FoundWindow& window, X11Injector& to,
                                   const ActContext& context, std::optional<ObjectRef> startedIn) {
    return LinuxKeyGuard(x11, tree, *this, window, to, context, limits, clock,
                         std::move(startedIn));
}

FoundWindow LinuxFocus::windowNamed(unsigned long id) {
    return inventory.find("w" + std::to_string(id));
}

}  // namespace quill::linux_desktop
