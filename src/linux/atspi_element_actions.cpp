// Carrying out actions in a Linux window through AT-SPI: presses by the
// node's own action, values through EditableText or Value, focus, choosing
// from a list, and menus walked through the accessibility tree. The
// outcomes keep the macOS meanings: a request the app rejected certainly
// did not happen (failed); one it did not answer may have (uncertain).
#include "linux/atspi_element_actions.h"

#include <set>

#include "core/desktop/label.h"
#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "linux/action_errors.h"
#include "linux/atspi_actions.h"
#include "linux/atspi_roles.h"
#include "linux/atspi_targets.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {
namespace {

constexpr std::size_t readbackLimit = 4000;
constexpr const char* separator = " \u203a ";

bool titlesMatch(const std::string& title, const std::string& wanted) {
    return title == wanted || Label::tokenize(title) == Label::tokenize(wanted);
}

std::string joined(const std::vector<std::string>& path, std::size_t levels) {
    std::string out;
    for (std::size_t i = 0; i < levels && i < path.size(); ++i)
        out += (i ? separator : "") + path[i];
    return out;
}

const RawNode* findNode(const RawNode& root, const std::function<bool(const RawNode&)>& wanted) {
    if (wanted(root)) return &root;
    for (const auto& child : root.children)
        if (const RawNode* hit = findNode(*child, wanted)) return hit;
    return nullptr;
}

// The window's menu bar, or a refused HelperError.
const RawNode& menuBarOf(const RawNode& root) {
    const RawNode* bar =
        findNode(root, [](const RawNode& n) { return n.nativeRole == "menu bar"; });
    if (!bar)
        throw HelperError(ErrorCode::actionUnsupported, "the app has no menu bar",
                          ResultStatus::refused);
    return *bar;
}

// The menu item of this title under the node: items hang under the bar, or
// under a menu inside the item.
const RawNode* menuItemUnder(const RawNode& node, const std::string& title, int depth = 0) {
    for (const auto& child : node.children) {
        const bool item = child->role == "menuitem" || child->role == "menubaritem" ||
                          child->nativeRole == "menu";
        if (item && titlesMatch(child->name, title)) return child.get();
        if (depth < 2 && !item)
            if (const RawNode* hit = menuItemUnder(*child, title, depth + 1)) return hit;
    }
    return nullptr;
}

ObjectRef objectOf(const RawNode& node) {
    return *std::static_pointer_cast<const ObjectRef>(node.handle);
}

PerformOutcome outcome(std::optional<Json> readback = std::nullopt, Json details = Json::object()) {
    return PerformOutcome{"ax", ResultStatus::executed, std::move(readback), std::move(details)};
}

// A person's input came before this action's call: nothing more is sent.
class Stopped {};

PerformOutcome stoppedOutcome(int sent) {
    return PerformOutcome{"ax", ResultStatus::interrupted, std::nullopt, Json{{"sent", sent}}};
}

}  // namespace

AtspiElementActions::AtspiElementActions(X11Session& x11_, AtspiBus& bus_, LinuxFocus& focus_,
                                         TreeReader readTree_, const LinuxLimits& limits_,
                                         WaitClock& clock_)
    : x11(x11_),
      bus(bus_),
      focus(focus_),
      readTree(std::move(readTree_)),
      limits(limits_),
      clock(clock_) {}

PerformOutcome AtspiElementActions::acted(AtspiTree& tree, const ObjectRef& ref, int index,
                                          const std::string& what, const FoundWindow& window) {
    std::set<unsigned long> before;
    for (const auto& w : x11.clientWindows())
        if (w.pid == window.pid) before.insert(w.id);
    Reply reply = tree.doAction(ref, index);
    // Qt runs a modal dialog inside the action's call and answers once the
    // dialog closes: no answer, but a new window of the app, is the action
    // done.
    if (timedOut(reply)) {
        WaitDeadline until(clock, limits.actionSettle);
        do {
            for (const auto& w : x11.clientWindows())
                if (w.pid == window.pid && !before.count(w.id))
                    return outcome(std::nullopt, Json{{"opened", "w" + std::to_string(w.id)}});
            clock.sleep(limits.frontmostPoll);
        } while (!until.passed());
    }
    checkReply(reply, what);
    return outcome();
}

PerformOutcome AtspiElementActions::perform(const Action& action, const ActContext& context,
                                            const FoundWindow& window) {
    // Asked right before each call that reaches the app.
    const std::function<void()> personCheck = [&context] {
        if (context.shouldStop()) throw Stopped{};
    };
    int sent = 0;
    try {
        return performChecked(action, context, window, [&] {
            personCheck();
            ++sent;
        });
    } catch (const Stopped&) {
        return stoppedOutcome(sent);
    }
}

PerformOutcome AtspiElementActions::performChecked(const Action& action, const ActContext& context,
                                                   const FoundWindow& window,
                                                   const std::function<void()>& beforeCall) {
    AtspiTree tree(bus, limits.busTimeout);
    switch (action.type) {
        case ActionType::press: {
            ObjectRef ref = refOfTarget(context.target);
            auto described = tree.describe({ref}).front();
            const int index = pressIndex(tree, ref, described ? described->role : Role::invalid);
            if (index < 0)
                throw HelperError(ErrorCode::actionUnsupported, "this element cannot be pressed",
                                  ResultStatus::refused);
            beforeCall();
            return acted(tree, ref, index, "press", window);
        }
        case ActionType::setValue: {
            ObjectRef ref = refOfTarget(context.target);
            auto described = tree.describe({ref}).front();
            const std::string value = action.value.value_or("");
            if (described && described->implements("org.a11y.atspi.EditableText")) {
                beforeCall();
                checkReply(tree.setTextContents(ref, value), "set value");
                std::string read = tree.texts({ref}).front().value_or("");
                return outcome(Json{{"matches", read == value},
                                    {"value", firstGraphemes(read, readbackLimit)}});
            }
            if (described && described->implements("org.a11y.atspi.Value")) {
                char* end = nullptr;
                const double number = std::strtod(value.c_str(), &end);
                if (value.empty() || end == nullptr || *end != '\0')
                    throw HelperError(ErrorCode::badRequest, "this element takes a number",
                                      ResultStatus::refused);
                beforeCall();
                checkReply(tree.setCurrentValue(ref, number), "set value");
                auto read = tree.values({ref}).front();
                return outcome(Json{{"matches", read && *read == number},
                                    {"value", read ? std::to_string(*read) : ""}});
            }
            throw HelperError(ErrorCode::actionUnsupported, "this element's value cannot be set",
                              ResultStatus::refused);
        }
        case ActionType::focus: {
            // Focus shows only once the window is active.
            beforeCall();
            focus.bringToFront(window);
            if (!context.target) return outcome(Json{{"matches", true}});
            ObjectRef ref = refOfTarget(context.target);
            beforeCall();
            checkReply(tree.grabFocus(ref), "focus");
            auto after = tree.describe({ref}).front();
            return outcome(Json{{"matches", after && after->has(State::focused)}});
        }
        case ActionType::select:
            return select(tree, refOfTarget(context.target), action.value, beforeCall);
        case ActionType::menu:
            return menu(tree, window, action.menuPath.value_or(std::vector<std::string>{}),
                        beforeCall);
        default:
            break;
    }
    throw HelperError(ErrorCode::actionUnsupported,
                      "this desktop cannot " + std::string(wireName(action.type)) + " yet",
                      ResultStatus::refused);
}

PerformOutcome AtspiElementActions::select(AtspiTree& tree, const ObjectRef& ref,
                                           const std::optional<std::string>& value,
                                           const std::function<void()>& beforeCall) {
    auto self = tree.describe({ref}).front();
    if (!self)
        throw HelperError(ErrorCode::elementNotFound, "the element is gone", ResultStatus::failed);
    if (!value) {
        // A row or tab: the parent's selection, else the node's own action.
        auto parentRef = self->parent;
        std::optional<Accessible> parent;
        if (!parentRef.path.empty()) parent = tree.describe({parentRef}).front();
        if (parent && parent->role != Role::menu &&
            parent->implements("org.a11y.atspi.Selection") && self->index >= 0) {
            beforeCall();
            checkReply(tree.selectChild(parentRef, self->index), "select");
        } else {
            const int index = pressIndex(tree, ref, self->role);
            if (index < 0)
                throw HelperError(ErrorCode::actionUnsupported, "this element cannot be selected",
                                  ResultStatus::refused);
            beforeCall();
            checkReply(tree.doAction(ref, index), "select");
        }
        auto after = tree.describe({ref}).front();
        return outcome(Json{
            {"matches", !after || !after->has(State::selectable) || after->has(State::selected)}});
    }
    // A list to choose from: the items under the element (a combo box's menu).
    std::vector<ObjectRef> level{ref};
    for (int depth = 0; depth < 3; ++depth) {
        auto kids = tree.children(level);
        std::vector<ObjectRef> next;
        for (const auto& k : kids)
            if (k) next.insert(next.end(), k->begin(), k->end());
        auto described = tree.describe(next);
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!described[i] || !titlesMatch(described[i]->name, *value)) continue;
            // Never Selection on a menu: GTK3 answers true, does nothing, and
            // leaves the window deaf to the keyboard. The combo box itself, or
            // the item's own action.
            if (depth == 1 && self->implements("org.a11y.atspi.Selection")) {
                beforeCall();
                checkReply(tree.selectChild(ref, described[i]->index >= 0 ? described[i]->index
                                                                          : static_cast<int>(i)),
                           "choose " + *value);
            } else {
                const int index = pressIndex(tree, next[i], described[i]->role);
                if (index < 0) continue;
                beforeCall();
                checkReply(tree.doAction(next[i], index), "choose " + *value);
            }
            auto after = tree.describe({ref}).front();
            std::string shown = after ? after->name : "";
            return outcome(Json{{"matches", shown.empty() || titlesMatch(shown, *value)},
                                {"value", shown.empty() ? *value : shown}});
        }
        level = std::move(next);
        if (level.empty()) break;
    }
    throw HelperError(ErrorCode::elementNotFound, "no item named " + *value + " in the list",
                      ResultStatus::failed);
}

PerformOutcome AtspiElementActions::menu(AtspiTree& tree, const FoundWindow& window,
                                         const std::vector<std::string>& path,
                                         const std::function<void()>& beforeCall) {
    if (path.empty()) throw HelperError::badRequest("empty menu path");
    int opened = 0;
    for (int attempt = 0; attempt <= static_cast<int>(path.size()); ++attempt) {
        RawSnapshot snap = readTree(window.info.windowId, 40, 5000);
        const RawNode* at = &menuBarOf(*snap.root);
        std::size_t level = 0;
        for (; level < path.size(); ++level) {
            const RawNode* match = menuItemUnder(*at, path[level]);
            if (!match) break;
            at = match;
        }
        if (level == path.size())
            return chooseMenuItem(tree, window, *at, joined(path, path.size()), opened, beforeCall);
        // Nested GTK4 submenus exist only once opened: open the level above
        // and read again.
        if (level > 0 && attempt < static_cast<int>(path.size()) &&
            openSubmenu(tree, *at, beforeCall)) {
            ++opened;
            continue;
        }
        throw HelperError(ErrorCode::elementNotFound, "no menu item " + joined(path, level + 1),
                          ResultStatus::failed);
    }
    throw HelperError(ErrorCode::elementNotFound, "no menu item " + joined(path, path.size()),
                      ResultStatus::failed);
}

bool AtspiElementActions::openSubmenu(AtspiTree& tree, const RawNode& item,
                                      const std::function<void()>& beforeCall) {
    const int index = pressIndex(tree, objectOf(item), 0);
    if (index < 0) return false;
    beforeCall();
    return !tree.doAction(objectOf(item), index).error;
}

PerformOutcome AtspiElementActions::chooseMenuItem(AtspiTree& tree, const FoundWindow& window,
                                                   const RawNode& item, const std::string& whole,
                                                   int opened,
                                                   const std::function<void()>& beforeCall) {
    if (!item.enabled)
        throw HelperError(ErrorCode::actionFailed, whole + " is disabled", ResultStatus::failed);
    ObjectRef ref = objectOf(item);
    const int index = pressIndex(tree, ref, 0);
    if (index < 0)
        throw HelperError(ErrorCode::actionUnsupported, whole + " cannot be chosen",
                          ResultStatus::refused);
    beforeCall();
    PerformOutcome done = acted(tree, ref, index, "menu " + whole, window);
    if (opened) done.details["openedMenus"] = opened;
    return done;
}

}  // namespace quill::linux_desktop
