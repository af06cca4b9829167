#include "linux/atspi_actions.h"

#include <algorithm>

#include "core/desktop/text.h"
#include "linux/atspi_roles.h"

namespace quill::linux_desktop {
namespace {

// Checking, toggling and switching are what a click on a check box, a
// toggle or a tab does; "select" and "expand" are not presses (select has
// its own step, and a tree row's expander is a part of the row).
constexpr std::string_view pressNames[] = {"click",  "press", "activate", "jump",   "open",
                                           "toggle", "check", "uncheck",  "switch", "cycle"};
constexpr std::string_view menuNames[] = {"showmenu", "menu", "showcontextmenu"};

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

ActionMeaning actionMeaning(std::string_view name, std::uint32_t role) {
    const std::string lower = lowerCase(name);
    // A combo box's press (GTK 3) or open (Firefox) shows its list: that is
    // its menu, never a choice.
    if (role == Role::comboBox && (lower == "press" || lower == "open"))
        return ActionMeaning::showMenu;
    if (among(lower, menuNames)) return ActionMeaning::showMenu;
    if (among(lower, pressNames)) return ActionMeaning::press;
    return ActionMeaning::other;
}

int pressActionIndex(const std::vector<std::string>& names, std::uint32_t role) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (actionMeaning(names[i], role) == ActionMeaning::press) return static_cast<int>(i);
    return -1;
}

bool hasShowMenuAction(const std::vector<std::string>& names, std::uint32_t role) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return actionMeaning(name, role) == ActionMeaning::showMenu;
    });
}

}  // namespace quill::linux_desktop
