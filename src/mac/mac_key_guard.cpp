#include "mac/mac_key_guard.h"

#include <chrono>

#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"
#include "mac/ax.h"

namespace quill::mac {
namespace {

HelperError secureField(const std::string& why) {
    return HelperError(ErrorCode::secureField, why, ResultStatus::refused);
}

HelperError focusMoved(const std::string& why) {
    return HelperError(ErrorCode::focusMoved, why, ResultStatus::refused);
}

}  // namespace

MacKeyGuard::MacKeyGuard(MacServices& services_, const MacLimits& limits_,
                         const FoundWindow& window_, const ActContext& context_)
    : services(services_),
      limits(limits_),
      window(window_),
      context(context_),
      controls(services_) {
    expected = readFocus().element;
}

std::optional<std::string> MacKeyGuard::pressingKey(const std::string& key,
                                                    const std::vector<std::string>& modifiers) {
    // A chord is the classifier's to judge: cmd-Return is not a Return.
    for (const auto& m : modifiers)
        if (m != "shift") return std::nullopt;
    const std::string name = lowerCase(key);
    if (name == "return" || name == "enter" || name == "tab" || name == "space") return name;
    // A character the app reads as the key itself.
    if (key == "\r" || key == "\n" || key == "\r\n") return "return";
    if (key == "\t") return "tab";
    if (key == " ") return "space";
    return std::nullopt;
}

Element MacKeyGuard::application() {
    Element app = services.AXUIElementCreateApplication(window.info.pid);
    services.AXUIElementSetMessagingTimeout(app, static_cast<float>(limits.windowMessagingTimeout));
    return app;
}

MacKeyGuard::Focus MacKeyGuard::readFocus() {
    auto read = services.AXUIElementCopyAttributeValue(application(), "AXFocusedUIElement");
    if (AX::isAbsent(read.error)) return {};
    auto element = AX::elementOf(read);
    if (!element) return {read.error == kAXErrorSuccess ? kAXErrorFailure : read.error, {}};
    // The element's own messages wait no longer than the app's.
    services.AXUIElementSetMessagingTimeout(*element,
                                            static_cast<float>(limits.windowMessagingTimeout));
    return {kAXErrorSuccess, element};
}

bool MacKeyGuard::inWindow(const Element& element) {
    // Through the parents rather than "AXWindow", which not every app
    // answers; a sheet's parent is its window.
    return controls.isWithin(element, window.element, limits.focusAncestorLimit);
}

std::optional<HelperError> MacKeyGuard::beforeKeys() {
    MacServices& ax = services;
    if (ax.IsSecureEventInputEnabled())
        return secureField(
            "secure keyboard entry is on: a password field somewhere has the keyboard");
    // Keys go to the frontmost app: a terminal or the system's password
    // prompt coming forward takes them.
    auto frontmost = AX::boolean(ax, application(), "AXFrontmost");
    if (!frontmost)
        return secureField("what has the keyboard cannot be checked for a password field");
    if (!*frontmost) return focusMoved("another app has the keyboard");
    Focus now = readFocus();
    if (now.error != kAXErrorSuccess)
        return secureField("what has the focus cannot be checked for a password field");
    const bool moved = now.element != expected;
    if (now.element && AX::mayBeSecure(ax, *now.element))
        return secureField(moved ? "the focus moved to a password field"
                                 : "a password field has the focus");
    if (moved) return focusMoved("the focus moved away from where the keys were going");
    if (now.element && !expectedInWindow) {
        if (!inWindow(*now.element)) return focusMoved("the focus is in another window");
        expectedInWindow = true;
    }
    return std::nullopt;
}

std::optional<HelperError> MacKeyGuard::judge(const Element& control) {
    LiveControl read = controls.read(control);
    if (!read.pressable) return std::nullopt;
    return context.pressRefusal(read.role, read.name);
}

std::optional<HelperError> MacKeyGuard::judgeDefaultButton() {
    MacServices& ax = services;
    std::vector<Element> candidates;
    for (const Element& child : AX::elements(ax, window.element, "AXChildren"))
        if (AX::string(ax, child, "AXRole") == "AXSheet") candidates.push_back(child);
    candidates.push_back(window.element);
    for (const Element& holder : candidates) {
        auto read = ax.AXUIElementCopyAttributeValue(holder, "AXDefaultButton");
        if (AX::isAbsent(read.error)) continue;
        auto button = AX::elementOf(read);
        // What a Return presses cannot be told: judged as an unnamed button.
        if (!button) return context.pressRefusal("button", "");
        LiveControl control = controls.read(*button);
        return context.pressRefusal(control.role, control.name);
    }
    return std::nullopt;
}

std::optional<HelperError> MacKeyGuard::beforePressingKey(const std::string& key) {
    // A Tab presses nothing; the keys after it are judged where it lands.
    if (key == "tab") return std::nullopt;
    Focus now = readFocus();
    if (now.error != kAXErrorSuccess) return context.pressRefusal("button", "");
    if (now.element) {
        LiveControl focused = controls.read(*now.element);
        if (focused.pressable)
            if (auto refusal = context.pressRefusal(focused.role, focused.name)) return refusal;
        if (key == "space") return std::nullopt;
        // A text area takes a Return as a line break.
        if (AX::string(services, *now.element, "AXRole") == "AXTextArea") return std::nullopt;
    } else if (key == "space") {
        return std::nullopt;
    }
    return judgeDefaultButton();
}

void MacKeyGuard::settle() {
    MacServices& ax = services;
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits.focusSettle));
    std::optional<Element> now = readFocus().element;
    while ((!now || now == beforeMove) && ax.now() < until) {
        ax.sleep(limits.focusPoll);
        now = readFocus().element;
    }
    // A Tab of the step moves the keys on with the focus; where it landed is
    // judged before the next key. After a Return the focus should not move:
    // the next check stops the keys when it did.
    if (movingKey == "tab" && now && now != beforeMove) {
        expected = now;
        expectedInWindow = false;
    }
}

FocusGuard MacKeyGuard::focusGuard() {
    return FocusGuard{
        .beforeKeys = [this] { return beforeKeys(); },
        .beforePressingKey =
            [this](const std::string& key) {
                movingKey = key;
                return beforePressingKey(key);
            },
        .beforeKey = [this] { beforeMove = readFocus().element; },
        .afterKey =
            [this] {
                settle();
                return true;
            },
    };
}

}  // namespace quill::mac
