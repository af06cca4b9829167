// Menu commands by their path of titles, pressed through the accessibility
// service without opening any menu on screen; and the search for an item in a
// list that a pop-up button opened.
#include "mac/mac_menus.h"

#include "core/desktop/label.h"
#include "mac/action_results.h"

namespace quill::mac {
namespace {

constexpr std::size_t maxListElements = 500;
constexpr const char* separator = " \u203a ";

std::string joined(const std::vector<std::string>& path, std::size_t levels) {
    std::string out;
    for (std::size_t i = 0; i < levels && i < path.size(); ++i) {
        if (i) out += separator;
        out += path[i];
    }
    return out;
}

// Exactly, or by token lists, so case, accelerators, ellipses and
// punctuation do not matter ("Save As…" is "save as").
bool titlesMatch(const std::string& title, const std::string& wanted) {
    return title == wanted || Label::tokenize(title) == Label::tokenize(wanted);
}

}  // namespace

PerformOutcome MacMenus::menuIn(const FoundWindow& window, const std::vector<std::string>& path) {
    MacServices& ax = services;
    ax.AXUIElementSetAttributeValue(window.element, "AXMain", Value::boolean(true));
    ax.AXUIElementPerformAction(window.element, "AXRaise");
    return menu(path, window.info.pid);
}

PerformOutcome MacMenus::menu(const std::vector<std::string>& path, Pid pid) {
    MacServices& ax = services;
    Element application = ax.AXUIElementCreateApplication(pid);
    auto bar = AX::element(ax, application, "AXMenuBar");
    if (!bar)
        throw HelperError(ErrorCode::actionUnsupported, "the app has no menu bar",
                          ResultStatus::refused);
    std::vector<Element> candidates = AX::elements(ax, *bar, "AXChildren");
    if (path.empty()) throw HelperError::badRequest("empty menu path");
    for (std::size_t level = 0; level < path.size(); ++level) {
        std::optional<Element> match;
        for (const Element& candidate : candidates) {
            std::string title =
                AX::stringOf(ax.AXUIElementCopyAttributeValue(candidate, "AXTitle")).value_or("");
            if (titlesMatch(title, path[level])) {
                match = candidate;
                break;
            }
        }
        if (!match)
            throw HelperError(ErrorCode::elementNotFound, "no menu item " + joined(path, level + 1),
                              ResultStatus::failed);
        if (level + 1 < path.size()) {
            // An item's one child is its menu, whose children are the items.
            candidates.clear();
            for (const Element& child : AX::elements(ax, *match, "AXChildren")) {
                auto read = ax.AXUIElementCopyAttributeValue(child, "AXChildren");
                for (const Element& grandchild : AX::elementsOf(read))
                    candidates.push_back(grandchild);
            }
            continue;
        }
        const std::string whole = joined(path, path.size());
        if (AX::boolean(ax, *match, "AXEnabled") == false)
            throw HelperError(ErrorCode::actionFailed, whole + " is disabled",
                              ResultStatus::failed);
        check(ax.AXUIElementPerformAction(*match, "AXPress"), "menu " + whole);
    }
    return outcome("ax");
}

std::optional<Element> MacMenus::findMenuItem(const std::string& named, const Element& under) {
    MacServices& ax = services;
    return AX::findBreadthFirst(
        ax, AX::elements(ax, under, "AXChildren"), maxListElements, [&](const Element& element) {
            auto role = AX::stringOf(ax.AXUIElementCopyAttributeValue(element, "AXRole"));
            return role == "AXMenuItem" &&
                   titlesMatch(AX::string(ax, element, "AXTitle").value_or(""), named);
        });
}

}  // namespace quill::mac
