// The focus action, bringing a window to the front before synthetic input is
// sent to it, and keeping keys away from a password field.
#include "mac/mac_focus.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/desktop/helper_error.h"
#include "mac/action_results.h"

namespace quill::mac {

MacFocus::MacFocus(MacServices& services_, const MacLimits& limits_)
    : services(services_), limits(limits_) {}

PerformOutcome MacFocus::focus(const std::optional<Element>& element, const FoundWindow& window) {
    MacServices& ax = services;
    if (!element) {
        bringToFront(window);
        return outcome("ax", ResultStatus::executed, Json{{"matches", true}});
    }
    check(ax.AXUIElementSetAttributeValue(*element, "AXFocused", Value::boolean(true)), "focus");
    bool focused = AX::boolean(ax, *element, "AXFocused").value_or(false);
    return outcome("ax", ResultStatus::executed, Json{{"matches", focused}});
}

std::optional<std::string> MacFocus::focusRefusal(const FoundWindow& window) {
    MacServices& ax = services;
    if (ax.IsSecureEventInputEnabled())
        return "secure keyboard entry is on: a password field somewhere has the keyboard";
    // Asked of the app itself: an observation may have stopped short of the field.
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits.windowMessagingTimeout));
    auto read = ax.AXUIElementCopyAttributeValue(application, "AXFocusedUIElement");
    if (AX::isAbsent(read.error)) return std::nullopt;  // nothing has the focus
    auto focused = AX::elementOf(read);
    if (!focused) return "what has the focus cannot be checked for a password field";
    if (AX::mayBeSecure(ax, *focused)) return "a password field has the focus";
    return std::nullopt;
}

FocusGuard MacFocus::focusGuard(const FoundWindow& window, std::optional<std::string>& unsafe) {
    // A Tab or Return may move the focus into a password field. The app moves
    // it in its own time: the focus is checked once it has moved from where it
    // was before the key, or once the app had time to move it.
    auto before = std::make_shared<std::optional<Element>>();
    return FocusGuard{.beforeKey = [this, &window, before] { *before = focusedElement(window); },
                      .afterKey =
                          [this, &window, before, &unsafe] {
                              MacServices& ax = services;
                              const TimePoint until =
                                  ax.now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(limits.focusSettle));
                              std::optional<Element> now = focusedElement(window);
                              while ((!now || now == *before) && ax.now() < until) {
                                  ax.sleep(limits.focusPoll);
                                  now = focusedElement(window);
                              }
                              // Judged on what was read; nothing with the focus once the
                              // app had its time leaves where the next keys go untold.
                              if (ax.IsSecureEventInputEnabled())
                                  unsafe =
                                      "secure keyboard entry is on: a password field "
                                      "somewhere has the keyboard";
                              else if (!now)
                                  unsafe =
                                      "what has the focus cannot be checked for a password field";
                              else if (AX::mayBeSecure(ax, *now))
                                  unsafe = "a password field has the focus";
                              return !unsafe;
                          }};
}

std::optional<Element> MacFocus::focusedElement(const FoundWindow& window) {
    MacServices& ax = services;
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits.windowMessagingTimeout));
    return AX::element(ax, application, "AXFocusedUIElement");
}

void MacFocus::refuseSecureFocus(const FoundWindow& window) {
    if (auto reason = focusRefusal(window))
        throw HelperError(ErrorCode::secureField, *reason, ResultStatus::refused);
}

void MacFocus::takeFocus(const Element& element, const FoundWindow& window) {
    MacServices& ax = services;
    if (focusedElement(window) == element) return;
    ax.AXUIElementSetAttributeValue(element, "AXFocused", Value::boolean(true));
    // Keys go wherever the focus is: never into another element than the one named.
    if (focusedElement(window) != element)
        throw HelperError(ErrorCode::actionFailed,
                          "the element did not take the focus; nothing was typed",
                          ResultStatus::refused);
}

bool MacFocus::isFrontmost(const FoundWindow& window, TimePoint until) {
    MacServices& ax = services;
    // Each message waits only what is left of the limit, however long the
    // app's own limit is.
    auto bounded = [&](const Element& element) {
        const double left = std::chrono::duration<double>(until - ax.now()).count();
        ax.AXUIElementSetMessagingTimeout(element, static_cast<float>(std::max(left, 0.001)));
        return element;
    };
    Element application = bounded(ax.AXUIElementCreateApplication(window.info.pid));
    if (!AX::boolean(ax, application, "AXFrontmost").value_or(false)) return false;
    auto focused = AX::element(ax, bounded(application), "AXFocusedWindow");
    if (!focused) return false;
    // A window showing a sheet is in front when its sheet is.
    if (AX::string(ax, bounded(*focused), "AXRole") == "AXSheet")
        focused = AX::element(ax, bounded(*focused), "AXParent").value_or(*focused);
    if (*focused == window.element) return true;
    auto number = AX::windowNumber(ax, bounded(*focused));
    return number && "w" + std::to_string(*number) == window.info.windowId;
}

bool MacFocus::isFrontmost(const FoundWindow& window) {
    return isFrontmost(window,
                       services.now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(limits.frontmostWait)));
}

void MacFocus::bringToFront(const FoundWindow& window) {
    MacServices& ax = services;
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits.frontmostWait));
    auto left = [&] {
        return static_cast<float>(
            std::max(std::chrono::duration<double>(until - ax.now()).count(), 0.001));
    };
    if (isFrontmost(window, until)) return;
    // The window's element serves the rest of the step: its usual limit comes back.
    struct Restore {
        MacServices& ax;
        const Element& element;
        float seconds;
        ~Restore() { ax.AXUIElementSetMessagingTimeout(element, seconds); }
    } restore{ax, window.element, static_cast<float>(limits.windowMessagingTimeout)};
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application, left());
    ax.AXUIElementSetAttributeValue(application, "AXFrontmost", Value::boolean(true));
    ax.activateWithOptions(window.info.pid, 0);
    ax.AXUIElementSetMessagingTimeout(window.element, left());
    ax.AXUIElementPerformAction(window.element, "AXRaise");
    ax.AXUIElementSetMessagingTimeout(window.element, left());
    ax.AXUIElementSetAttributeValue(window.element, "AXMain", Value::boolean(true));
    while (ax.now() < until) {
        if (isFrontmost(window, until)) return;
        ax.sleep(limits.frontmostPoll);
    }
    throw HelperError(ErrorCode::targetNotFrontmost, "the target window did not come to the front",
                      ResultStatus::refused);
}

}  // namespace quill::mac
