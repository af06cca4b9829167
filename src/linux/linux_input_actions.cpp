// Carrying out the input actions in a Linux window (key, type_text, click,
// scroll) through the desktop's X11 injector, and the watch for a person's
// input that the lease keeps running. Text for a focused editable field goes
// in through its EditableText instead: no keycodes to remap and wait on. The injector and its
// master device are made on first use, so that a helper that only reads never changes the person's
// input devices.
#include <thread>

#include "core/desktop/click_point.h"
#include "core/desktop/log.h"
#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "linux/action_errors.h"
#include "linux/atspi_roles.h"
#include "linux/linux_desktop.h"
#include "linux/secure_fields.h"

namespace quill::linux_desktop {
namespace {

PerformOutcome inputOutcome(ResultStatus status = ResultStatus::executed,
                            Json details = Json::object()) {
    return PerformOutcome{"input", status, std::nullopt, std::move(details)};
}

}  // namespace

X11Injector& LinuxDesktop::input() {
    if (!injector) {
        std::string why;
        injector = X11Injector::open(&why);
        if (!injector)
            throw HelperError(ErrorCode::permissionMissing, "input cannot be sent: " + why,
                              ResultStatus::refused);
    }
    return *injector;
}

void LinuxDesktop::keyboardFree(X11Injector& injector) {
    // Keys sent while a prompt holds the keyboard would go into the prompt.
    if (injector.keyboardGrabbed())
        throw HelperError(ErrorCode::secureField,
                          "another program holds the keyboard, as a password prompt does",
                          ResultStatus::refused);
}

PerformOutcome LinuxDesktop::inputAction(const Action& action, const ActContext& context,
                                         const FoundWindow& window) {
    X11Injector& to = input();
    switch (action.type) {
        case ActionType::key: {
            keyboardFree(to);
            bringToFront(window);
            AtspiTree tree(*bus, limits.busTimeout);
            if (context.target) takeFocus(tree, refOfTarget(context.target), window);
            refuseSecureFocus(tree, window, to);
            to.key(action.key.value_or(""), action.modifiers);
            return inputOutcome();
        }
        case ActionType::typeText: {
            keyboardFree(to);
            bringToFront(window);
            AtspiTree tree(*bus, limits.busTimeout);
            if (context.target) takeFocus(tree, refOfTarget(context.target), window);
            refuseSecureFocus(tree, window, to);
            const std::string text = action.text.value_or("");
            const std::size_t of = graphemeCount(text);
            std::string method = "ax";
            std::optional<std::size_t> sent = insertTyped(window, text, context.shouldStop);
            std::optional<std::string> unsafe;
            if (!sent) {
                method = "input";
                sent = to.type(text, context.shouldStop, focusGuard(tree, window, to, unsafe));
            }
            if (unsafe)
                throw HelperError(ErrorCode::secureField, *unsafe + "; typing stopped",
                                  ResultStatus::interrupted, {{"sent", *sent}, {"of", of}});
            if (*sent < of)
                return PerformOutcome{method, ResultStatus::interrupted, std::nullopt,
                                      Json{{"sent", *sent}, {"of", of}}};
            return PerformOutcome{method, ResultStatus::executed, std::nullopt, Json::object()};
        }
        case ActionType::click: {
            const Point point = pointToClick(action, context.target, window.info.frame);
            bringToFront(window);
            to.verifyOwnsPoint(window.x.id, window.pid, window.info.frame, point);
            if (!to.click(point, action.button, action.count, context.shouldStop))
                return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            return inputOutcome();
        }
        case ActionType::scroll: {
            const Rect frame = context.target ? context.target->frame : window.info.frame;
            const Point point = frame.center();
            bringToFront(window);
            to.verifyOwnsPoint(window.x.id, window.pid, window.info.frame, point);
            to.scroll(point, action.dx, action.dy);
            return inputOutcome();
        }
        default:
            break;
    }
    throw HelperError(ErrorCode::actionUnsupported,
                      "this desktop cannot " + std::string(wireName(action.type)) + " yet",
                      ResultStatus::refused);
}

std::optional<std::size_t> LinuxDesktop::insertTyped(const FoundWindow& window,
                                                     const std::string& text,
                                                     const std::function<bool()>& shouldStop) {
    // Line breaks and tabs stay keys: Return submits and Tab moves on, which
    // inserted text would not do.
    if (text.find_first_of("\r\n\t") != std::string::npos) return std::nullopt;
    AtspiTree tree(*bus, limits.busTimeout);
    auto focused = tree.focusedUnder(window.frame);
    if (!focused) return std::nullopt;
    // The focus may have moved since it was checked; keys would follow it there.
    if (holdsPassword(tree, *focused, window))
        throw HelperError(ErrorCode::secureField, "a password field has the focus",
                          ResultStatus::refused);
    auto field = tree.describe({*focused}).front();
    if (!field || (field->role != Role::text && field->role != Role::entry) ||
        !field->has(State::editable) || !field->implements("org.a11y.atspi.EditableText"))
        return std::nullopt;
    auto caret = tree.caretOffset(*focused);
    if (!caret || *caret < 0) return std::nullopt;

    int at = *caret;
    std::size_t sent = 0;
    for (const std::string& character : graphemes(text)) {
        if (shouldStop()) return sent;
        Reply reply = tree.insertText(*focused, at, character);
        // An app without the method gets keys instead, from the start.
        if (sent == 0 && reply.error) return std::nullopt;
        try {
            checkReply(reply, "type the text");
        } catch (const HelperError& e) {
            Json details = e.details();
            details["sent"] = sent;
            details["of"] = graphemeCount(text);
            throw HelperError(e.code(), e.message(), ResultStatus::uncertain, details);
        }
        at += static_cast<int>(g_utf8_strlen(character.c_str(), -1));
        ++sent;
    }
    // A GTK 3 entry leaves its caret before what was inserted: put it after,
    // so that the next step's text follows this one, as a person's would.
    if (sent > 0) tree.setCaretOffset(*focused, at);
    return sent;
}

bool LinuxDesktop::holdsPassword(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window) {
    auto described = tree.describe({ref}).front();
    // An object that does not say what it is may be the password field.
    if (!described) return true;
    std::string label;
    if (described->name.empty())
        if (auto labels = tree.labelledBy({ref}).front(); !labels.empty())
            if (auto by = tree.describe({labels.front()}).front()) label = by->name;
    return isSecureField(described->role, described->name, label, window.x.title);
}

std::optional<std::string> LinuxDesktop::focusRefusal(AtspiTree& tree, const FoundWindow& window,
                                                      X11Injector& to) {
    if (to.keyboardGrabbed())
        return "another program holds the keyboard, as a password prompt does";
    // Keys go to the active window: after a Return it may be a new one.
    FoundWindow active = window;
    if (auto id = x11->activeWindow(); id && *id != window.x.id) {
        try {
            active = findWindow("w" + std::to_string(*id));
        } catch (const HelperError&) {
            return "the focus moved to a window that cannot be read";
        }
    }
    // Asked of the app itself: an observation may have stopped short of the
    // field. A window just brought forward hands its focus to a widget a
    // moment later, and says meanwhile that nothing has it.
    auto focused = tree.focusedUnder(active.frame);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limits.focusSettle));
    while (!focused && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::duration<double>(limits.focusPoll));
        focused = tree.focusedUnder(active.frame);
    }
    if (focused && holdsPassword(tree, *focused, active)) return "a password field has the focus";
    return std::nullopt;
}

FocusGuard LinuxDesktop::focusGuard(AtspiTree& tree, const FoundWindow& window, X11Injector& to,
                                    std::optional<std::string>& unsafe) {
    // A Tab or Return may move the focus into a password field. The app moves
    // it in its own time (the answer to a ping does not wait for the keys
    // before it): the focus is checked once it has moved from where it was
    // before the key, or once the app had time to move it.
    using Focus = std::pair<std::optional<unsigned long>, std::optional<ObjectRef>>;
    auto read = [this, &tree, &window]() -> Focus {
        auto active = x11->activeWindow();
        if (active && *active != window.x.id) return {active, std::nullopt};
        return {active, tree.focusedUnder(window.frame)};
    };
    auto before = std::make_shared<Focus>();
    return FocusGuard{
        [read, before] { *before = read(); },
        [this, &tree, &window, &to, &unsafe, read, before] {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(limits.focusSettle));
            auto moved = [&](const Focus& now) {
                return now != *before && (now.second || now.first != before->first);
            };
            Focus now = read();
            while (!moved(now) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::duration<double>(limits.focusPoll));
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

void LinuxDesktop::refuseSecureFocus(AtspiTree& tree, const FoundWindow& window, X11Injector& to) {
    if (auto reason = focusRefusal(tree, window, to))
        throw HelperError(ErrorCode::secureField, *reason, ResultStatus::refused);
}

void LinuxDesktop::takeFocus(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window) {
    if (tree.focusedUnder(window.frame) == ref) return;
    tree.grabFocus(ref);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limits.frontmostWait));
    // Keys go wherever the focus is: never into another element than the one named.
    while (tree.focusedUnder(window.frame) != ref) {
        if (std::chrono::steady_clock::now() >= until)
            throw HelperError(ErrorCode::actionFailed,
                              "the element did not take the focus; nothing was typed",
                              ResultStatus::refused);
        std::this_thread::sleep_for(std::chrono::duration<double>(limits.frontmostPoll));
    }
}

ObjectRef LinuxDesktop::refOfTarget(const RawNode* node) {
    if (node == nullptr || !node->handle)
        throw HelperError(ErrorCode::elementNotFound, "the action names no element to act on",
                          ResultStatus::refused);
    // Every handle of a snapshot this desktop read holds one of its objects.
    return *std::static_pointer_cast<const ObjectRef>(node->handle);
}

void LinuxDesktop::startInputWatch(std::function<void(const std::string&)> onHuman) {
    X11Injector* to = nullptr;
    try {
        to = &input();
    } catch (const HelperError& e) {
        log("no input watch: " + e.message());
        return;
    }
    if (!watch) watch = std::make_unique<X11InputWatch>(*to);
    std::string why;
    if (!watch->start(std::move(onHuman), &why)) log("no input watch: " + why);
}

void LinuxDesktop::stopInputWatch() {
    if (watch) watch->stop();
}

}  // namespace quill::linux_desktop
