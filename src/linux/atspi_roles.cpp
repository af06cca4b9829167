#include "linux/atspi_roles.h"

#include <iterator>

namespace quill::linux_desktop {
namespace {

// One row per AT-SPI role, in AT-SPI 2.46's numbering. `area` marks the text
// roles that become a "textarea" when they have the MULTI_LINE state.
//
// Choices where AT-SPI and the protocol do not line up:
// - check and radio menu items are "menuitem": they sit in menus and are
//   pressed like any menu item, as AXMenuItem is on macOS;
// - combo-box is "popupbutton": the AT-SPI object is the button that opens
//   the list, and a GTK combo box that takes typed text has its own entry
//   child (a "textfield"); as "combobox" (a text role) a press on it would
//   pass as a draft whatever its name said;
// - list-item and tree-item are "row", as macOS gives list and outline rows;
//   the classifier treats "row" like "listitem" and "treeitem", and the
//   protocol's documented roles stay the same on both platforms;
// - spin-button is a "textfield": a number is typed into it;
// - column and row headers are "cell": part of the grid, pressed to sort;
// - terminal is "other", never a text role: Return there runs a command;
// - separator is "other": it cannot be dragged like a splitter.
struct Row {
    std::uint32_t number;
    std::string_view name;
    std::string_view role;
    bool area = false;
};

constexpr Row rows[] = {
    {0, "invalid", "other"},
    {1, "accelerator label", "statictext"},
    {2, "alert", "dialog"},
    {3, "animation", "image"},
    {4, "arrow", "other"},
    {5, "calendar", "other"},
    {6, "canvas", "other"},
    {7, "check box", "checkbox"},
    {8, "check menu item", "menuitem"},
    {9, "color chooser", "dialog"},
    {10, "column header", "cell"},
    {11, "combo box", "popupbutton"},
    {12, "date editor", "group"},
    {13, "desktop icon", "other"},
    {14, "desktop frame", "window"},
    {15, "dial", "slider"},
    {16, "dialog", "dialog"},
    {17, "directory pane", "group"},
    {18, "drawing area", "other"},
    {19, "file chooser", "dialog"},
    {20, "filler", "group"},
    {21, "focus traversable", "other"},
    {22, "font chooser", "dialog"},
    {23, "frame", "window"},
    {24, "glass pane", "group"},
    {25, "html container", "group"},
    {26, "icon", "image"},
    {27, "image", "image"},
    {28, "internal frame", "group"},
    {29, "label", "statictext"},
    {30, "layered pane", "group"},
    {31, "list", "list"},
    {32, "list item", "row"},
    {33, "menu", "menu"},
    {34, "menu bar", "menu"},
    {35, "menu item", "menuitem"},
    {36, "option pane", "group"},
    {37, "page tab", "tab"},
    {38, "page tab list", "group"},
    {39, "panel", "group"},
    {40, "password text", "textfield"},
    {41, "popup menu", "menu"},
    {42, "progress bar", "progress"},
    {43, "push button", "button"},
    {44, "radio button", "radio"},
    {45, "radio menu item", "menuitem"},
    {46, "root pane", "group"},
    {47, "row header", "cell"},
    {48, "scroll bar", "scrollbar"},
    {49, "scroll pane", "group"},
    {50, "separator", "other"},
    {51, "slider", "slider"},
    {52, "spin button", "textfield"},
    {53, "split pane", "group"},
    {54, "status bar", "group"},
    {55, "table", "table"},
    {56, "table cell", "cell"},
    {57, "table column header", "cell"},
    {58, "table row header", "cell"},
    {59, "tearoff menu item", "menuitem"},
    {60, "terminal", "other"},
    {61, "text", "textfield", true},
    {62, "toggle button", "toggle"},
    {63, "tool bar", "toolbar"},
    {64, "tool tip", "other"},
    {65, "tree", "tree"},
    {66, "tree table", "table"},
    {67, "unknown", "other"},
    {68, "viewport", "group"},
    {69, "window", "window"},
    {70, "extended", "other"},
    {71, "header", "group"},
    {72, "footer", "group"},
    {73, "paragraph", "statictext"},
    {74, "ruler", "other"},
    {75, "application", "other"},
    {76, "autocomplete", "textfield", true},
    {77, "editbar", "textfield", true},
    {78, "embedded", "group"},
    {79, "entry", "textfield", true},
    {80, "chart", "image"},
    {81, "caption", "statictext"},
    {82, "document frame", "group"},
    {83, "heading", "statictext"},
    {84, "page", "group"},
    {85, "section", "group"},
    {86, "redundant object", "other"},
    {87, "form", "group"},
    {88, "link", "link"},
    {89, "input method window", "other"},
    {90, "table row", "row"},
    {91, "tree item", "row"},
    {92, "document spreadsheet", "group"},
    {93, "document presentation", "group"},
    {94, "document text", "group"},
    {95, "document web", "group"},
    {96, "document email", "group"},
    {97, "comment", "group"},
    {98, "list box", "list"},
    {99, "grouping", "group"},
    {100, "image map", "image"},
    {101, "notification", "group"},
    {102, "info bar", "group"},
    {103, "level bar", "progress"},
    {104, "title bar", "other"},
    {105, "block quote", "group"},
    {106, "audio", "other"},
    {107, "video", "other"},
    {108, "definition", "statictext"},
    {109, "article", "group"},
    {110, "landmark", "group"},
    {111, "log", "group"},
    {112, "marquee", "group"},
    {113, "math", "other"},
    {114, "rating", "other"},
    {115, "timer", "group"},
    {116, "static", "statictext"},
    {117, "math fraction", "other"},
    {118, "math root", "other"},
    {119, "subscript", "statictext"},
    {120, "superscript", "statictext"},
    {121, "description list", "list"},
    {122, "description term", "statictext"},
    {123, "description value", "group"},
    {124, "footnote", "group"},
    {125, "content deletion", "group"},
    {126, "content insertion", "group"},
    {127, "mark", "group"},
    {128, "suggestion", "group"},
    {129, "push button menu", "button"},
};

// The table is looked up by index, so each row must stand at its number.
constexpr bool numberedInOrder() {
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (rows[i].number != i) return false;
    return true;
}
static_assert(numberedInOrder());

const Row* row(std::uint32_t role) {
    return role < std::size(rows) ? &rows[role] : nullptr;
}

}  // namespace

std::string_view roleName(std::uint32_t role) {
    const Row* found = row(role);
    return found ? found->name : "unknown";
}

std::string_view protocolRole(std::uint32_t role, std::optional<std::uint32_t> parentRole,
                              bool multiLine) {
    const Row* found = row(role);
    if (!found) return "other";
    if (found->area && multiLine) return "textarea";
    if (found->role == "menuitem" && parentRole == Role::menuBar) return "menubaritem";
    return found->role;
}

}  // namespace quill::linux_desktop
