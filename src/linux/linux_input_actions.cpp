// Carrying out the input actions in a Linux window (key, type_text, click,
// scroll) through the desktop's X11 injector, and the watch for a person's
// input that the lease keeps running. The injector and its master device are
// made on first use, so that a helper that only reads never changes the
// person's input devices.
#include "core/desktop/click_point.h"
#include "core/desktop/log.h"
#include "core/desktop/observation.h"
#include "core/desktop/text.h"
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
            const std::size_t sent = to.type(text, context.shouldStop);
            const std::size_t of = graphemeCount(text);
            if (sent < of)
                return inputOutcome(ResultStatus::interrupted, {{"sent", sent}, {"of", of}});
            return inputOutcome();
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
