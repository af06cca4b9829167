#include "linux/x11_key_names.h"

#include <iterator>

#include <X11/keysym.h>

namespace quill::linux_desktop {
namespace {

constexpr X11KeyName namedKeys[] = {
    {"return", XK_Return},
    {"enter", XK_KP_Enter},
    {"tab", XK_Tab},
    {"space", XK_space},
    // As on a Mac keyboard, "delete" deletes to the left.
    {"delete", XK_BackSpace},
    {"backspace", XK_BackSpace},
    {"forwarddelete", XK_Delete},
    {"escape", XK_Escape},
    {"esc", XK_Escape},
    {"left", XK_Left},
    {"right", XK_Right},
    {"up", XK_Up},
    {"down", XK_Down},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},
    {"f1", XK_F1},
    {"f2", XK_F2},
    {"f3", XK_F3},
    {"f4", XK_F4},
    {"f5", XK_F5},
    {"f6", XK_F6},
    {"f7", XK_F7},
    {"f8", XK_F8},
    {"f9", XK_F9},
    {"f10", XK_F10},
    {"f11", XK_F11},
    {"f12", XK_F12},
    {"a", XK_a},
    {"b", XK_b},
    {"c", XK_c},
    {"d", XK_d},
    {"e", XK_e},
    {"f", XK_f},
    {"g", XK_g},
    {"h", XK_h},
    {"i", XK_i},
    {"j", XK_j},
    {"k", XK_k},
    {"l", XK_l},
    {"m", XK_m},
    {"n", XK_n},
    {"o", XK_o},
    {"p", XK_p},
    {"q", XK_q},
    {"r", XK_r},
    {"s", XK_s},
    {"t", XK_t},
    {"u", XK_u},
    {"v", XK_v},
    {"w", XK_w},
    {"x", XK_x},
    {"y", XK_y},
    {"z", XK_z},
    {"0", XK_0},
    {"1", XK_1},
    {"2", XK_2},
    {"3", XK_3},
    {"4", XK_4},
    {"5", XK_5},
    {"6", XK_6},
    {"7", XK_7},
    {"8", XK_8},
    {"9", XK_9},
    {"/", XK_slash},
    {".", XK_period},
};
static_assert(std::size(namedKeys) == 67);

}  // namespace

std::span<const X11KeyName> x11KeyNames() {
    return namedKeys;
}

std::optional<unsigned long> x11KeySym(std::string_view lowerCaseName) {
    for (const auto& key : namedKeys)
        if (key.name == lowerCaseName) return key.keysym;
    return std::nullopt;
}

}  // namespace quill::linux_desktop
