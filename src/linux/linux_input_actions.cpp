// Carrying out the input actions in a Linux window (key, type_text, click,
// scroll) through the helper's X11 injector, with the focus checked before
// the first key. Text for a focused editable field goes in through its
// EditableText instead: no keycodes to remap and wait on.
#include "linux/linux_input_actions.h"

#include <glib.h>

#include <algorithm>

#include "core/desktop/click_point.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"
#include "linux/action_errors.h"
#include "linux/atspi_roles.h"
#include "linux/atspi_targets.h"
#include "linux/point_hit_test.h"

namespace quill::linux_desktop {
namespace {

PerformOutcome inputOutcome(ResultStatus status = ResultStatus::executed,
                            Json details = Json::object()) {
    return PerformOutcome{"input", status, std::nullopt, std::move(details)};
}

// The guard's reason, with what was typed: nothing typed is refused, else
// the step stopped part-way.
HelperError typingStopped(const HelperError& why, std::size_t sent, std::size_t of) {
    Json details = why.details();
    details["sent"] = sent;
    details["of"] = of;
    if (sent == 0) return HelperError(why.code(), why.message(), ResultStatus::refused, details);
    return HelperError(why.code(), why.message() + "; typing stopped", ResultStatus::interrupted,
                       details);
}

}  // namespace

LinuxInputActions::LinuxInputActions(AtspiBus& bus_, LinuxInputDevices& devices_,
                                     LinuxFocus& focus_, const LinuxLimits& limits_)
    : bus(bus_), devices(devices_), focus(focus_), limits(limits_) {}

PerformOutcome LinuxInputActions::perform(const Action& action, const ActContext& context,
                                          const FoundWindow& window) {
    X11Injector& to = devices.injector();
    switch (action.type) {
        case ActionType::key: {
            LinuxFocus::keyboardFree(to);
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            focus.bringToFront(window);
            AtspiTree tree(bus, limits.busTimeout);
            std::optional<ObjectRef> startedIn;
            if (context.target) {
                startedIn = refOfTarget(context.target);
                if (context.shouldStop())
                    return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
                focus.takeFocus(tree, *startedIn, window);
            }
            focus.refuseSecureFocus(tree, window, to);
            LinuxKeyGuard guard = focus.keyGuard(tree, window, to, context, startedIn);
            const std::string name = action.key.value_or("");
            // Judged right before the key: a Return or space presses what it reaches.
            if (auto refusal = guard.beforeKeys()) throw *refusal;
            if (auto refusal = guard.beforePressingKey(name)) throw *refusal;
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            to.key(name, action.modifiers);
            return inputOutcome();
        }
        case ActionType::typeText: {
            LinuxFocus::keyboardFree(to);
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            focus.bringToFront(window);
            AtspiTree tree(bus, limits.busTimeout);
            std::optional<ObjectRef> startedIn;
            if (context.target) {
                startedIn = refOfTarget(context.target);
                if (context.shouldStop())
                    return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
                focus.takeFocus(tree, *startedIn, window);
            }
            focus.refuseSecureFocus(tree, window, to);
            LinuxKeyGuard guard = focus.keyGuard(tree, window, to, context, startedIn);
            const std::string text = action.text.value_or("");
            const std::size_t of = graphemeCount(text);
            std::string method = "ax";
            std::optional<HelperError> why;
            std::optional<std::size_t> sent =
                insertTyped(window, text, context.shouldStop, guard, why);
            if (!sent) {
                method = "input";
                sent =
                    to.type(text, context.shouldStop, guard.callbacks(), limits.keysPerCheck, &why);
                if (!why) why = guard.stoppedBy();
            }
            if (why) throw typingStopped(*why, *sent, of);
            if (*sent < of)
                return PerformOutcome{method, ResultStatus::interrupted, std::nullopt,
                                      Json{{"sent", *sent}, {"of", of}}};
            return PerformOutcome{method, ResultStatus::executed, std::nullopt, Json::object()};
        }
        case ActionType::click: {
            const Point point = pointToClick(action, context.target, window.info.frame);
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            focus.bringToFront(window);
            to.verifyOwnsPoint(window.x.id, window.pid, window.info.frame, point);
            refuseClickElsewhere(context, window, point);
            if (!to.click(point, action.button, action.count, context.shouldStop))
                return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            return inputOutcome();
        }
        case ActionType::scroll: {
            const Rect frame = context.target ? context.target->frame : window.info.frame;
            const Point point = frame.center();
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
            focus.bringToFront(window);
            to.verifyOwnsPoint(window.x.id, window.pid, window.info.frame, point);
            // A person's input since the step began stops it before the wheel turns.
            if (context.shouldStop()) return inputOutcome(ResultStatus::interrupted, {{"sent", 0}});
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

bool LinuxInputActions::within(AtspiTree& tree, const ObjectRef& hit, const ObjectRef& target,
                               const ObjectRef& window) {
    // GTK 4 answers a window's hit test with the deepest element there (the
    // label inside a button), skipping the levels between: the hit is the
    // target's when the target is among its ancestors.
    constexpr int deepest = 40;
    std::optional<ObjectRef> at = hit;
    for (int depth = 0; at && depth < deepest; ++depth) {
        if (*at == target) return true;
        if (*at == window) return false;
        at = tree.parent(*at);
    }
    return false;
}

void LinuxInputActions::refuseClickElsewhere(const ActContext& context, const FoundWindow& window,
                                             Point point) {
    // A window the bus cannot match has nothing to ask; its clicks are
    // judged by the X stacking alone.
    if (window.frame.path.empty()) {
        if (context.target)
            throw HelperError(ErrorCode::targetMoved,
                              "what is at the element's place cannot be read",
                              ResultStatus::refused);
        return;
    }
    AtspiTree tree(bus, limits.busTimeout);
    PointHitTest hit(bus, tree, limits.busTimeout);
    // GTK 4 answers in window coordinates whatever it is asked, as the
    // snapshot's frames allow for: the point is asked for the same way.
    Point asked = point;
    if (auto box = tree.extents({window.frame}, screenCoordinates).front();
        box && box->x == 0 && box->y == 0 && (window.x.client.x != 0 || window.x.client.y != 0))
        asked = Point{point.x - window.x.client.x, point.y - window.x.client.y};
    const std::vector<ObjectRef> path = hit.pathAt(window.frame, asked);
    if (context.target) {
        // The element's frame was read before: what is there now may cover it.
        const ObjectRef target = refOfTarget(context.target);
        if (std::find(path.begin(), path.end(), target) == path.end() &&
            !within(tree, path.back(), target, window.frame))
            throw HelperError(ErrorCode::targetMoved, "another element is at the target's place",
                              ResultStatus::refused);
        return;
    }
    // A click by point presses what it lands on.
    if (auto pressed = hit.pressableOn(path))
        if (auto refusal = context.pressRefusal(
                std::string(protocolRole(pressed->role, std::nullopt, false)), pressed->name))
            throw *refusal;
}

std::optional<std::size_t> LinuxInputActions::insertTyped(const FoundWindow& window,
                                                          const std::string& text,
                                                          const std::function<bool()>& shouldStop,
                                                          LinuxKeyGuard& guard,
                                                          std::optional<HelperError>& why) {
    // Line breaks and tabs stay keys: Return submits and Tab moves on, which
    // inserted text would not do.
    if (text.find_first_of("\r\n\t") != std::string::npos) return std::nullopt;
    AtspiTree tree(bus, limits.busTimeout);
    auto focused = tree.focusedUnder(window.frame);
    if (!focused) return std::nullopt;
    // The focus may have moved since it was checked; keys would follow it there.
    if (focus.holdsPassword(tree, *focused, window))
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
        if (shouldStop()) break;
        // The text goes into this field whatever has the focus: it goes only
        // while the field keeps the focus and stays a field for plain text.
        if (sent % std::max<std::size_t>(limits.keysPerCheck, 1) == 0)
            if ((why = guard.beforeKeys())) break;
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

}  // namespace quill::linux_desktop
