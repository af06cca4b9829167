// What the names of an element's accessible actions mean, across the
// toolkits the Linux layer meets. Each toolkit names the same few actions
// its own way:
//   GTK 3       "click", "press", "activate" (a combo box's "press" opens its list)
//   GTK 4       "click", "activate"
//   Qt 5 and 6  "Press", "Toggle", "ShowMenu", "SetFocus", "Increase", "Decrease"
//   Chromium and Electron  "click", "press", "activate", "jump", "open",
//               "check", "uncheck", "select", "expand", "collapse"
//   Firefox     "click", "press", "jump", "activate", "check", "uncheck",
//               "switch", "open", "select", "expand", "collapse"
// Names are compared ignoring ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::linux_desktop {

enum class ActionMeaning {
    press,     // what a click on the element does
    showMenu,  // opens the element's menu or list
    other,
};

// What the action of this name does on an element of this AT-SPI role.
ActionMeaning actionMeaning(std::string_view name, std::uint32_t role);

// The index of the first action that presses the element, or -1.
int pressActionIndex(const std::vector<std::string>& names, std::uint32_t role);

// Whether one of the actions opens the element's menu.
bool hasShowMenuAction(const std::vector<std::string>& names, std::uint32_t role);

}  // namespace quill::linux_desktop
