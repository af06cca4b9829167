#include "mac/roles.h"

#include <array>
#include <utility>

namespace quill::mac::Roles {
namespace {

// One row per native role; a row with subroles maps those to `special` and
// every other subrole, or none, to `role`.
struct Row {
    std::string_view native;
    std::string_view role;
    std::array<std::string_view, 2> subroles{};
    std::string_view special{};
};

constexpr Row rows[] = {
    {"AXButton", "button"},
    {"AXMenuButton", "button"},
    {"AXDisclosureTriangle", "button"},
    {"AXMenuItem", "menuitem"},
    {"AXMenuBarItem", "menubaritem"},
    {"AXMenu", "menu"},
    {"AXMenuBar", "menu"},
    {"AXLink", "link"},
    {"AXRadioButton", "radio", {"AXTabButton"}, "tab"},
    {"AXCheckBox", "checkbox", {"AXToggle", "AXSwitch"}, "toggle"},
    {"AXTextField", "textfield"},
    {"AXTextArea", "textarea"},
    {"AXComboBox", "combobox"},
    {"AXPopUpButton", "popupbutton"},
    {"AXList", "list"},
    {"AXTable", "table"},
    {"AXOutline", "tree"},
    {"AXRow", "row"},
    {"AXCell", "cell"},
    {"AXSlider", "slider"},
    {"AXScrollBar", "scrollbar"},
    {"AXToolbar", "toolbar"},
    {"AXGroup", "group"},
    {"AXScrollArea", "group"},
    {"AXSplitGroup", "group"},
    {"AXLayoutArea", "group"},
    {"AXBrowser", "group"},
    {"AXTabGroup", "group"},
    {"AXWebArea", "group"},
    {"AXRadioGroup", "group"},
    {"AXSplitter", "splitter"},
    {"AXStaticText", "statictext"},
    {"AXHeading", "statictext"},
    {"AXImage", "image"},
    {"AXWindow", "window", {"AXDialog", "AXSystemDialog"}, "dialog"},
    {"AXSheet", "sheet"},
    {"AXProgressIndicator", "progress"},
    {"AXBusyIndicator", "progress"},
};

}  // namespace

std::string_view common(std::string_view role, const std::optional<std::string>& subrole) {
    for (const Row& row : rows) {
        if (row.native != role) continue;
        if (subrole)
            for (std::string_view special : row.subroles)
                if (!special.empty() && special == *subrole) return row.special;
        return row.role;
    }
    return "other";
}

}  // namespace quill::mac::Roles
