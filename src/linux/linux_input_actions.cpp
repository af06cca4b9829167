// Carrying out the input actions in a Linux window (key, type_text, click,
// scroll) through the desktop's X11 injector, and the watch for a person's
// input that the lease keeps running. Text for a focused editable field goes
// in through its EditableText instead: no keycodes to remap and wait on. The injector and its
// master device are made on first use, so that a helper that only reads never changes the person's
// input devices.
#include "core/desktop/click_point.h"
#include "core/desktop/log.h"
#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "linux/action_errors.h"
#include "linux/atspi_roles.h"
#include "linux/linux_desktop.h"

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
        case ActionType::key:
            keyboardFree(to);
            bringToFront(window);
            to.key(action.key.value_or(""), action.modifiers);
            return inputOutcome();
        case ActionType::typeText: {
            keyboardFree(to);
            bringToFront(window);
            const std::string text = action.text.value_or("");
            const std::size_t of = graphemeCount(text);
            std::string method = "ax";
            std::optional<std::size_t> sent = insertTyped(window, text, context.shouldStop);
            if (!sent) {
                method = "input";
                sent = to.type(text, context.shouldStop);
            }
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
