// The keys the broker names ("return", "pagedown", "f5", "a", ...) and the X
// keysyms they press.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quill::linux_desktop {

// A named key: the protocol's name and its X keysym.
struct X11KeyName {
    std::string_view name;
    unsigned long keysym;
};

// The 67 named keys, the same names as the macOS layer's.
std::span<const X11KeyName> x11KeyNames();
std::optional<unsigned long> x11KeySym(std::string_view lowerCaseName);

}  // namespace quill::linux_desktop
