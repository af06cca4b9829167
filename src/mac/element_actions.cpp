// Carrying out one action in a window: the dispatch over the action types,
// the accessibility actions themselves, and bringing a window to the front
// before synthetic input is sent to it.
#include <algorithm>
#include <array>
#include <limits>

#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "mac/mac_desktop.h"

namespace quill::mac {
namespace {

// The request certainly did not reach the app's state.
constexpr std::array<AXError, 6> rejected{kAXErrorIllegalArgument,      kAXErrorInvalidUIElement,
                                          kAXErrorAttributeUnsupported, kAXErrorActionUnsupported,
                                          kAXErrorNotImplemented,       kAXErrorNoValue};

Element elementOf(const RawNode* node) {
    if (node == nullptr || !node->handle)
        throw HelperError(ErrorCode::elementNotFound, "the action names no element to act on",
                          ResultStatus::refused);
    // Every handle of a snapshot this layer read holds one of its elements.
    return Element(std::static_pointer_cast<const ElementObject>(node->handle));
}

PerformOutcome outcome(std::string method, ResultStatus status = ResultStatus::executed,
                       std::optional<Json> readback = std::nullopt, Json details = Json::object()) {
    return PerformOutcome{std::move(method), status, std::move(readback), std::move(details)};
}

}  // namespace

void check(AXError result, const std::string& what) {
    if (result == kAXErrorSuccess) return;
    const std::string code = std::to_string(result);
    if (std::find(rejected.begin(), rejected.end(), result) != rejected.end())
        throw HelperError(ErrorCode::actionFailed, what + " was rejected (AXError " + code + ")",
                          ResultStatus::failed);
    if (result == kAXErrorCannotComplete)
        throw HelperError(ErrorCode::actionFailed, what + ": the app did not answer in time",
                          ResultStatus::uncertain);
    throw HelperError(ErrorCode::actionFailed, what + " failed (AXError " + code + ")",
                      ResultStatus::uncertain);
}

PerformOutcome MacDesktop::perform(const Action& action, const ActContext& context) {
    MacServices& ax = *services_;
    FoundWindow window = findWindow(context.observation.window().windowId);
    auto target = [&] { return elementOf(context.target); };

    switch (action.type) {
        case ActionType::press: {
            Element element = target();
            auto names = AX::actions(ax, element);
            const bool press = std::find(names.begin(), names.end(), "AXPress") != names.end();
            check(ax.AXUIElementPerformAction(element, press ? "AXPress" : "AXConfirm"), "press");
            return outcome("ax");
        }
        case ActionType::focus:
            return focus(context.target ? std::optional(target()) : std::nullopt, window);
        case ActionType::select:
            return select(target(), action.value);
        case ActionType::menu:
            ax.AXUIElementSetAttributeValue(window.element, "AXMain", Value::boolean(true));
            ax.AXUIElementPerformAction(window.element, "AXRaise");
            return menu(action.menuPath.value_or(std::vector<std::string>{}), window.info.pid);
        case ActionType::key:
            bringToFront(window);
            if (context.target) takeFocus(target(), window);
            refuseSecureFocus(window);
            injector_.key(action.key.value_or(""), action.modifiers);
            return outcome("input");
        case ActionType::click: {
            CGPoint point = clickPoint(action, context.target, window);
            bringToFront(window);
            verifyOwnsPoint(window, point);
            if (!injector_.click(point, action.button, action.count, context.shouldStop))
                return outcome("input", ResultStatus::interrupted, std::nullopt, {{"sent", 0}});
            return outcome("input");
        }
        case ActionType::scroll: {
            Rect frame = context.target ? context.target->frame : window.info.frame;
            CGPoint point = frame.center();
            bringToFront(window);
            verifyOwnsPoint(window, point);
            injector_.scroll(point, action.dx, action.dy);
            return outcome("input");
        }
        case ActionType::setValue:
            return setValue(target(), action.value.value_or(""));
        case ActionType::fileDialog:
            return fileDialog(action, window, context);
        case ActionType::typeText: {
            bringToFront(window);
            if (context.target) takeFocus(target(), window);
            refuseSecureFocus(window);
            const std::string text = action.text.value_or("");
            std::optional<std::string> unsafe;
            const std::size_t sent =
                injector_.type(text, context.shouldStop, focusGuard(window, unsafe));
            const std::size_t of = graphemeCount(text);
            if (unsafe)
                throw HelperError(ErrorCode::secureField, *unsafe + "; typing stopped",
                                  ResultStatus::interrupted, {{"sent", sent}, {"of", of}});
            if (sent < of)
                return outcome("input", ResultStatus::interrupted, std::nullopt,
                               {{"sent", sent}, {"of", of}});
            return outcome("input");
        }
    }
    throw HelperError(ErrorCode::actionUnsupported, "unknown action", ResultStatus::refused);
}

PerformOutcome MacDesktop::setValue(const Element& element, const std::string& value) {
    MacServices& ax = *services_;
    auto settable = ax.AXUIElementIsAttributeSettable(element, "AXValue");
    if (settable.error != kAXErrorSuccess || !settable.value)
        throw HelperError(ErrorCode::actionUnsupported, "this element's value cannot be set",
                          ResultStatus::refused);
    check(ax.AXUIElementSetAttributeValue(element, "AXValue", Value::string(value)), "set value");
    std::string read =
        AX::valueText(ax, element, std::numeric_limits<std::size_t>::max()).value_or("");
    return outcome(
        "ax", ResultStatus::executed,
        Json{{"matches", read == value}, {"value", firstGraphemes(read, AX::readbackLimit)}});
}

PerformOutcome MacDesktop::select(const Element& element, const std::optional<std::string>& value) {
    MacServices& ax = *services_;
    if (!value) {
        auto settable = ax.AXUIElementIsAttributeSettable(element, "AXSelected");
        if (settable.error == kAXErrorSuccess && settable.value)
            check(ax.AXUIElementSetAttributeValue(element, "AXSelected", Value::boolean(true)),
                  "select");
        else
            check(ax.AXUIElementPerformAction(element, "AXPress"), "select");
        bool selected = AX::boolean(ax, element, "AXSelected").value_or(true);
        return outcome("ax", ResultStatus::executed, Json{{"matches", selected}});
    }
    check(ax.AXUIElementPerformAction(element, "AXPress"), "open the list");
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits_.listWait));
    for (;;) {
        if (auto item = findMenuItem(*value, element)) {
            check(ax.AXUIElementPerformAction(*item, "AXPress"), "choose " + *value);
            std::optional<std::string> shown = AX::valueText(ax, element, AX::readbackLimit);
            if (!shown) shown = AX::string(ax, element, "AXTitle");
            std::string text = shown.value_or("");
            return outcome("ax", ResultStatus::executed,
                           Json{{"matches", text == *value}, {"value", text}});
        }
        if (!(ax.now() < until)) break;
        ax.sleep(limits_.listPoll);
    }
    // Close the list again; whether it closes changes nothing of the answer.
    ax.AXUIElementPerformAction(element, "AXCancel");
    throw HelperError(ErrorCode::elementNotFound, "no item named " + *value + " in the list",
                      ResultStatus::failed);
}

PerformOutcome MacDesktop::focus(const std::optional<Element>& element, const FoundWindow& window) {
    MacServices& ax = *services_;
    if (!element) {
        bringToFront(window);
        return outcome("ax", ResultStatus::executed, Json{{"matches", true}});
    }
    check(ax.AXUIElementSetAttributeValue(*element, "AXFocused", Value::boolean(true)), "focus");
    bool focused = AX::boolean(ax, *element, "AXFocused").value_or(false);
    return outcome("ax", ResultStatus::executed, Json{{"matches", focused}});
}

std::optional<std::string> MacDesktop::focusRefusal(const FoundWindow& window) {
    MacServices& ax = *services_;
    if (ax.IsSecureEventInputEnabled())
        return "secure keyboard entry is on: a password field somewhere has the keyboard";
    // Asked of the app itself: an observation may have stopped short of the field.
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits_.windowMessagingTimeout));
    auto read = ax.AXUIElementCopyAttributeValue(application, "AXFocusedUIElement");
    if (AX::isAbsent(read.error)) return std::nullopt;  // nothing has the focus
    auto focused = AX::elementOf(read);
    if (!focused) return "what has the focus cannot be checked for a password field";
    if (AX::mayBeSecure(ax, *focused)) return "a password field has the focus";
    return std::nullopt;
}

FocusGuard MacDesktop::focusGuard(const FoundWindow& window, std::optional<std::string>& unsafe) {
    // A Tab or Return may move the focus into a password field. The app moves
    // it in its own time: the focus is checked once it has moved from where it
    // was before the key, or once the app had time to move it.
    auto before = std::make_shared<std::optional<Element>>();
    return FocusGuard{[this, &window, before] { *before = focusedElement(window); },
                      [this, &window, before, &unsafe] {
                          MacServices& ax = *services_;
                          const TimePoint until =
                              ax.now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits_.focusSettle));
                          std::optional<Element> now = focusedElement(window);
                          while ((!now || now == *before) && ax.now() < until) {
                              ax.sleep(limits_.focusPoll);
                              now = focusedElement(window);
                          }
                          // Judged on what was read; nothing with the focus once the
                          // app had its time leaves where the next keys go untold.
                          if (ax.IsSecureEventInputEnabled())
                              unsafe =
                                  "secure keyboard entry is on: a password field "
                                  "somewhere has the keyboard";
                          else if (!now)
                              unsafe = "what has the focus cannot be checked for a password field";
                          else if (AX::mayBeSecure(ax, *now))
                              unsafe = "a password field has the focus";
                          return !unsafe;
                      }};
}

std::optional<Element> MacDesktop::focusedElement(const FoundWindow& window) {
    MacServices& ax = *services_;
    Element application = ax.AXUIElementCreateApplication(window.info.pid);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits_.windowMessagingTimeout));
    return AX::element(ax, application, "AXFocusedUIElement");
}

void MacDesktop::refuseSecureFocus(const FoundWindow& window) {
    if (auto reason = focusRefusal(window))
        throw HelperError(ErrorCode::secureField, *reason, ResultStatus::refused);
}

void MacDesktop::takeFocus(const Element& element, const FoundWindow& window) {
    MacServices& ax = *services_;
    if (focusedElement(window) == element) return;
    ax.AXUIElementSetAttributeValue(element, "AXFocused", Value::boolean(true));
    // Keys go wherever the focus is: never into another element than the one named.
    if (focusedElement(window) != element)
        throw HelperError(ErrorCode::actionFailed,
                          "the element did not take the focus; nothing was typed",
                          ResultStatus::refused);
}

bool MacDesktop::isFrontmost(const FoundWindow& window, TimePoint until) {
    MacServices& ax = *services_;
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

bool MacDesktop::isFrontmost(const FoundWindow& window) {
    return isFrontmost(
        window, services_->now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(limits_.frontmostWait)));
}

void MacDesktop::bringToFront(const FoundWindow& window) {
    MacServices& ax = *services_;
    const TimePoint until = ax.now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(limits_.frontmostWait));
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
    } restore{ax, window.element, static_cast<float>(limits_.windowMessagingTimeout)};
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
        ax.sleep(limits_.frontmostPoll);
    }
    throw HelperError(ErrorCode::targetNotFrontmost, "the target window did not come to the front",
                      ResultStatus::refused);
}

}  // namespace quill::mac
