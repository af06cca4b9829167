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

FocusGuard LinuxFocus::focusGuard(AtspiTree& tree, const FoundWindow& window, X11Injector& to,
                                  std::optional<std::string>& unsafe) {
    // A Tab or Return may move the focus into a password field. The app moves
    // it in its own time (the answer to a ping does not wait for the keys
    // before it): the focus is checked once it has moved from where it was
    // before the key, or once the app had time to move it.
    using Focus = std::pair<std::optional<unsigned long>, std::optional<ObjectRef>>;
    auto read = [this, &tree, &window]() -> Focus {
        auto active = x11.activeWindow();
        if (active && *active != window.x.id) return {active, std::nullopt};
        return {active, tree.focusedUnder(window.frame)};
    };
    auto before = std::make_shared<Focus>();
    return FocusGuard{
        .beforeKey = [read, before] { *before = read(); },
        .afterKey =
            [this, &tree, &window, &to, &unsafe, read, before] {
                WaitDeadline until(clock, limits.focusSettle);
                auto moved = [&](const Focus& now) {
                    return now != *before && (now.second || now.first != before->first);
                };
                Focus now = read();
                while (!moved(now) && !until.passed()) {
                    clock.sleep(limits.focusPoll);
                    now = read();
                }
                // Judged on what was read: a second read can catch the app
                // between two focused elements and find none.
                if (to.keyboardGrabbed())
                    unsafe = "another program holds the keyboard, as a password prompt does";
                else if (now.first != window.x.id)
                    unsafe = "the focus moved to another window";
                else if (!now.second)
                    unsafe = "what has the focus cannot be checked for a password field";
                else if (holdsPassword(tree, *now.second, window))
                    unsafe = "a password field has the focus";
                return !unsafe;
            }};
}

}  // namespace quill::linux_desktop
