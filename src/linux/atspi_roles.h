// AT-SPI's role numbers, their names, and the protocol roles the broker and
// the classifier speak of, as the macOS layer gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quill::linux_desktop {

// The role numbers the Linux layer tests for by name, as AtspiRole numbers
// them (ATSPI_ROLE_CHECK_BOX is checkBox).
namespace Role {
inline constexpr std::uint32_t invalid = 0, alert = 2, checkBox = 7, checkMenuItem = 8,
                               comboBox = 11, dialog = 16, fileChooser = 19, frame = 23, menu = 33,
                               menuBar = 34, menuItem = 35, passwordText = 40, pushButton = 43,
                               radioButton = 44, radioMenuItem = 45, text = 61, toggleButton = 62,
                               window = 69, autocomplete = 76, editbar = 77, entry = 79, link = 88,
                               documentWeb = 95;
}

// AT-SPI's own name, as GetRoleName gives it ("push button"); "unknown" for
// a number past the roles this table knows.
std::string_view roleName(std::uint32_t role);

// The protocol role ("button", "textfield", ...; "other" for the rest). A
// menu item whose parent is a menu bar is a "menubaritem"; a text that has
// the MULTI_LINE state is a "textarea".
std::string_view protocolRole(std::uint32_t role, std::optional<std::uint32_t> parentRole,
                              bool multiLine);

}  // namespace quill::linux_desktop
