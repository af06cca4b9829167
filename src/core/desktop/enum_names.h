// The one pattern for enums with wire names. Each enum counts up from 0 in
// declaration order; its wireName switches over every case, so the compiler
// warns about a case without a name, and answers "" for a value past the last.
// The reverse lookup then needs no hand-kept table.
#pragma once

#include <optional>
#include <string_view>

namespace quill {

// Exact, case-sensitive.
template <class Enum>
std::optional<Enum> enumFromWire(std::string_view name) {
    for (int i = 0;; ++i) {
        std::string_view candidate = wireName(static_cast<Enum>(i));
        if (candidate.empty()) return std::nullopt;
        if (candidate == name) return static_cast<Enum>(i);
    }
}

}  // namespace quill
