#include "linux/linux_key_guard.h"

#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "linux/atspi_roles.h"
#include "linux/linux_focus.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {
namespace {

constexpr std::uint32_t terminalRole = 60, toolTipRole = 64, popupMenuRole = 41;

bool isButton(std::uint32_t role) {
    return role == Role::pushButton || role == Role::toggleButton;
}

HelperError moved(const std::string& why) {
    return HelperError(ErrorCode::focusMoved, why, ResultStatus::refused);
}

HelperError secure(const std::string& why) {
    return HelperError(ErrorCode::secureField, why, ResultStatus::refused);
}

}  // namespace

LinuxKeyGuard::LinuxKeyGuard(X11Session& x11_, AtspiTree& tree_, LinuxFocus& focus_,
                             const FoundWindow& window_, X11Injector& injector_,
                             const ActContext& context_, const LinuxLimits& limits_,
                             WaitClock& clock_, std::optional<ObjectRef> startedIn)
    : x11(x11_),
      tree(tree_),
      focus(focus_),
      window(window_),
      injector(injector_),
      context(context_),
      limits(limits_),
      clock(clock_),
      expected(std::move(startedIn)) {
    if (!expected) expected = tree.focusedUnder(window.frame);
}

std::string LinuxKeyGuard::pressingName(const std::string& key) {
    if (key == "\r" || key == "\n" || key == "\r\n") return "return";
    if (key == "\t") return "tab";
    if (key == " ") return "space";
    return lowerCase(key);
}

LinuxKeyGuard::Focus LinuxKeyGuard::read() {
    auto active = x11.activeWindow();
    if (active && *active != window.x.id) return {active, std::nullopt};
    return {active, tree.focusedUnder(window.frame)};
}

HelperError LinuxKeyGuard::otherWindow(unsigned long active) {
    try {
        const FoundWindow other = focus.windowNamed(active);
        if (auto element = tree.focusedUnder(other.frame))
            if (focus.holdsPassword(tree, *element, other))
                return secure("the focus moved to a password field in another window");
    } catch (const HelperError&) {
        // A window that cannot be read may be the prompt itself: stop all the same.
    }
    return moved("the focus moved to another window");
}

bool LinuxKeyGuard::popupHoldsFocus() {
    auto windows = tree.children({ObjectRef{window.frame.bus, "/org/a11y/atspi/accessible/root"}});
    if (!windows.front()) return false;
    for (const auto& w : tree.describe(*windows.front())) {
        // A completion list or a tooltip; a dialog or another frame is a window of its own.
        if (!w || w->ref == window.frame || !w->has(State::showing) ||
            (w->role != Role::window && w->role != toolTipRole && w->role != popupMenuRole))
            continue;
        // Scintilla's completion list takes the focused state from the editor
        // while keys still reach the editor.
        auto element = tree.focusedUnder(w->ref);
        return !element || !judgeElement(*element);
    }
    return false;
}

std::optional<HelperError> LinuxKeyGuard::judgeElement(const ObjectRef& element) {
    // Asked each time: the field itself may have turned into a password field.
    if (focus.holdsPassword(tree, element, window)) return secure("a password field has the focus");
    auto described = tree.describe({element}).front();
    if (!described) return secure("what has the focus cannot be checked for a password field");
    // Return in a terminal runs a command, whatever the step meant to type.
    if (described->role == terminalRole && !context.observation.terminal())
        return moved("the focus moved to a terminal");
    return std::nullopt;
}

std::optional<HelperError> LinuxKeyGuard::beforeKeys() {
    if (injector.keyboardGrabbed())
        return secure("another program holds the keyboard, as a password prompt does");
    Focus now = read();
    // GTK drops the focused state for a moment when a keyboard's focus
    // changes (our own master's included) and gives it back.
    WaitDeadline until(clock, limits.focusSettle);
    while (expected && !now.second && now.first == window.x.id && !until.passed()) {
        clock.sleep(limits.focusPoll);
        now = read();
    }
    if (now.first && *now.first != window.x.id) return otherWindow(*now.first);
    if (!now.second) {
        if (!expected || popupHoldsFocus()) return std::nullopt;
        return moved("nothing in the window has the focus the keys were meant for");
    }
    if (expected && *now.second != *expected) return moved("the focus moved to another element");
    if (auto refusal = judgeElement(*now.second)) return refusal;
    expected = now.second;
    if (landedOn) {
        // A Tab put the focus on a button: whatever comes next may press it.
        const auto [role, name] = *landedOn;
        landedOn.reset();
        if (auto refusal = context.pressRefusal(role, name)) return refusal;
    }
    return std::nullopt;
}

std::optional<HelperError> LinuxKeyGuard::beforePressingKey(const std::string& key) {
    const std::string name = pressingName(key);
    if (name != "return" && name != "enter" && name != "space" && name != "kp_enter")
        return std::nullopt;
    auto element = expected ? expected : tree.focusedUnder(window.frame);
    if (!element) return std::nullopt;
    auto described = tree.describe({*element}).front();
    if (!described) return secure("what has the focus cannot be checked");
    const std::string role(protocolRole(described->role, std::nullopt, false));
    if (isButton(described->role) || (name == "space" && (described->role == Role::checkBox ||
                                                          described->role == Role::radioButton)))
        return context.pressRefusal(role, described->name);
    // Return in a one-line field activates the window's default button, as
    // GTK marks it (isDefault); in a text area it starts a new line.
    const bool oneLine = (described->role == Role::entry || described->role == Role::text) &&
                         !described->has(State::multiLine);
    if (name == "space" || !oneLine) return std::nullopt;
    auto fallback = tree.firstWithState(window.frame, State::isDefault);
    if (!fallback) return std::nullopt;
    auto button = tree.describe({*fallback}).front();
    if (!button) return secure("the window's default button cannot be read");
    if (!button->has(State::showing) || !button->has(State::sensitive)) return std::nullopt;
    return context.pressRefusal(std::string(protocolRole(button->role, std::nullopt, false)),
                                button->name);
}

bool LinuxKeyGuard::afterMove(const std::string& key) {
    // The app moves the focus in its own time (the answer to a ping does not
    // wait for the keys before it): the focus is judged once it has moved
    // from where it was before the key, or once the app had time to move it.
    WaitDeadline until(clock, limits.focusSettle);
    auto movedOn = [&](const Focus& now) {
        return now != beforeMove && (now.second || now.first != beforeMove.first);
    };
    Focus now = read();
    while (!movedOn(now) && !until.passed()) {
        clock.sleep(limits.focusPoll);
        now = read();
    }
    // Judged on what was read: a second read can catch the app between two
    // focused elements and find none.
    if (injector.keyboardGrabbed())
        stopped = secure("another program holds the keyboard, as a password prompt does");
    else if (now.first && *now.first != window.x.id)
        stopped = otherWindow(*now.first);
    else if (!now.second && !popupHoldsFocus())
        stopped = moved("nothing in the window has the focus after the " + key);
    else if (now.second)
        stopped = judgeElement(*now.second);
    if (stopped) return false;
    // Where the step's own key put the focus is where its next keys belong.
    if (now.second) {
        expected = now.second;
        if (key == "tab")
            if (auto described = tree.describe({*now.second}).front();
                described && isButton(described->role))
                landedOn =
                    std::pair{std::string(protocolRole(described->role, std::nullopt, false)),
                              described->name};
    }
    return true;
}

FocusGuard LinuxKeyGuard::callbacks() {
    return FocusGuard{
        .beforeKeys = [this] { return beforeKeys(); },
        .beforePressingKey =
            [this](const std::string& key) {
                moving = pressingName(key);
                return beforePressingKey(key);
            },
        .beforeKey = [this] { beforeMove = read(); },
        .afterKey = [this] { return afterMove(moving.empty() ? "key" : moving); },
    };
}

}  // namespace quill::linux_desktop
