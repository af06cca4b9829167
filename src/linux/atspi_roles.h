// AT-SPI's role numbers, their names, and the protocol roles the broker and
// the classifier speak of, as the macOS layer gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quill::linux_desktop {

// The role numbers the Linux layer tests for by name.
namespace Role {
inline constexpr std::uint32_t invalid = 0, dialog = 16, frame = 23, menuBar = 34, menuItem = 35,
                               passwordText = 40, pushButton = 43, text = 61, window = 69,
                               entry = 79, link = 88, documentWeb = 95;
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
