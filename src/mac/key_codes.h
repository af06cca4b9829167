// The named keys a `key` action may press, with the virtual key codes of a US
// keyboard (layout positions, not characters). Kept as one table, as data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quill::mac {

struct KeyCode {
    std::string_view name;
    std::uint16_t code;
};

// All 67 entries.
std::span<const KeyCode> keyCodes();
// The code of a lower-case key name.
std::optional<std::uint16_t> keyCode(std::string_view lowerCaseName);

}  // namespace quill::mac
