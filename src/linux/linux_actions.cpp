// Carrying out actions in a Linux window through AT-SPI: presses by the
// node's own action, values through EditableText or Value, focus, choosing
// from a list, and menus walked through the accessibility tree. The
// outcomes keep the macOS meanings: a request the app rejected certainly
// did not happen (failed); one it did not answer may have (uncertain).
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/desktop/label.h"
#include "core/desktop/observation.h"
#include "core/desktop/text.h"
#include "linux/action_errors.h"
#include "linux/atspi_actions.h"
#include "linux/atspi_roles.h"
#include "linux/atspi_targets.h"
#include "linux/linux_desktop.h"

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

PerformOutcome outcome(std::optional<Json> readback = std::nullopt, Json details = Json::object()) {
    return PerformOutcome{"ax", ResultStatus::executed, std::move(readback), std::move(details)};
}

}  // namespace

PerformOutcome LinuxDesktop::acted(AtspiTree& tree, const ObjectRef& ref, int index,
                                   const std::string& what, const FoundWindow& window) {
    std::set<unsigned long> before;
    for (const auto& w : x11->clientWindows())
        if (w.pid == window.pid) before.insert(w.id);
    Reply reply = tree.doAction(ref, index);
    // Qt runs a modal dialog inside the action's call and answers once the
    // dialog closes: no answer, but a new window of the app, is the action
    // done.
    if (timedOut(reply)) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(limits.actionSettle));
        do {
            for (const auto& w : x11->clientWindows())
                if (w.pid == window.pid && !before.count(w.id))
                    return outcome(std::nullopt, Json{{"opened", "w" + std::to_string(w.id)}});
            std::this_thread::sleep_for(std::chrono::duration<double>(limits.frontmostPoll));
        } while (std::chrono::steady_clock::now() < until);
    }
    checkReply(reply, what);
    return outcome();
}

PerformOutcome LinuxDesktop::elementAction(const Action& action, const ActContext& context,
                                           const FoundWindow& window) {
    releaseFinishedActions(window);
    AtspiTree tree(*bus, limits.busTimeout);
    switch (action.type) {
        case ActionType::press: {
            ObjectRef ref = refOfTarget(context.target);
            auto described = tree.describe({ref}).front();
            const int index = pressIndex(tree, ref, described ? described->role : Role::invalid);
            if (index < 0)
                throw HelperError(ErrorCode::actionUnsupported, "this element cannot be pressed",
                                  ResultStatus::refused);
            return acted(tree, ref, index, "press", window);
        }
        case ActionType::setValue: {
            ObjectRef ref = refOfTarget(context.target);
            auto described = tree.describe({ref}).front();
            const std::string value = action.value.value_or("");
            if (described && described->implements("org.a11y.atspi.EditableText")) {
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
            focus->bringToFront(window);
            if (!context.target) return outcome(Json{{"matches", true}});
            ObjectRef ref = refOfTarget(context.target);
            checkReply(tree.grabFocus(ref), "focus");
            auto after = tree.describe({ref}).front();
            return outcome(Json{{"matches", after && after->has(State::focused)}});
        }
        case ActionType::select:
            return select(tree, refOfTarget(context.target), action.value);
        case ActionType::menu:
            return menu(tree, window, action.menuPath.value_or(std::vector<std::string>{}));
        case ActionType::fileDialog:
            return fileDialog(action, context, window);
        default:
            break;
    }
    throw HelperError(ErrorCode::actionUnsupported,
                      "this desktop cannot " + std::string(wireName(action.type)) + " yet",
                      ResultStatus::refused);
}

PerformOutcome LinuxDesktop::select(AtspiTree& tree, const ObjectRef& ref,
                                    const std::optional<std::string>& value) {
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
            checkReply(tree.selectChild(parentRef, self->index), "select");
        } else {
            const int index = pressIndex(tree, ref, self->role);
            if (index < 0)
                throw HelperError(ErrorCode::actionUnsupported, "this element cannot be selected",
                                  ResultStatus::refused);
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
                checkReply(tree.selectChild(ref, described[i]->index >= 0 ? described[i]->index
                                                                          : static_cast<int>(i)),
                           "choose " + *value);
            } else {
                const int index = pressIndex(tree, next[i], described[i]->role);
                if (index < 0) continue;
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

PerformOutcome LinuxDesktop::menu(AtspiTree& tree, const FoundWindow& window,
                                  const std::vector<std::string>& path) {
    if (path.empty()) throw HelperError::badRequest("empty menu path");
    int opened = 0;
    for (int attempt = 0; attempt <= static_cast<int>(path.size()); ++attempt) {
        RawSnapshot snap = snapshot(window.info.windowId, 40, 5000);
        const RawNode* bar =
            findNode(*snap.root, [](const RawNode& n) { return n.nativeRole == "menu bar"; });
        if (!bar)
            throw HelperError(ErrorCode::actionUnsupported, "the app has no menu bar",
                              ResultStatus::refused);
        const RawNode* at = bar;
        for (std::size_t level = 0; level < path.size(); ++level) {
            // Items hang under the bar, or under a menu inside the item.
            const RawNode* match = nullptr;
            std::function<void(const RawNode&, int)> look = [&](const RawNode& n, int depth) {
                for (const auto& child : n.children) {
                    if (match) return;
                    const bool item = child->role == "menuitem" || child->role == "menubaritem" ||
                                      child->nativeRole == "menu";
                    if (item && titlesMatch(child->name, path[level])) {
                        match = child.get();
                        return;
                    }
                    if (depth < 2 && !item) look(*child, depth + 1);
                }
            };
            look(*at, 0);
            if (!match) {
                // Nested GTK4 submenus exist only once opened: open the level
                // above and read again.
                if (level > 0 && attempt < static_cast<int>(path.size())) {
                    const int index =
                        pressIndex(tree, *std::static_pointer_cast<const ObjectRef>(at->handle), 0);
                    if (index >= 0 &&
                        !tree.doAction(*std::static_pointer_cast<const ObjectRef>(at->handle),
                                       index)
                             .error) {
                        ++opened;
                        break;
                    }
                }
                throw HelperError(ErrorCode::elementNotFound,
                                  "no menu item " + joined(path, level + 1), ResultStatus::failed);
            }
            at = match;
            if (level + 1 < path.size()) continue;
            const std::string whole = joined(path, path.size());
            if (!match->enabled)
                throw HelperError(ErrorCode::actionFailed, whole + " is disabled",
                                  ResultStatus::failed);
            ObjectRef ref = *std::static_pointer_cast<const ObjectRef>(match->handle);
            const int index = pressIndex(tree, ref, 0);
            if (index < 0)
                throw HelperError(ErrorCode::actionUnsupported, whole + " cannot be chosen",
                                  ResultStatus::refused);
            PerformOutcome done = acted(tree, ref, index, "menu " + whole, window);
            if (opened) done.details["openedMenus"] = opened;
            return done;
        }
    }
    throw HelperError(ErrorCode::elementNotFound, "no menu item " + joined(path, path.size()),
                      ResultStatus::failed);
}

}  // namespace quill::linux_desktop
