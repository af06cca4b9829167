// What typing asks around its keys. Before each run of keys: whether they
// may go where the focus now is (the element the step started in, in the
// same window, not a password field, not a terminal). Around a key that can
// move the focus (Tab, Return): where the focus is just before it, and after
// it whether typing may go on. Before a key that can press something (Tab,
// Return, Enter, space): whether what it would press was cleared. The
// platform layer fills them in; its injector calls them, and a member left
// empty lets its keys go.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/desktop/helper_error.h"

namespace quill {

struct FocusGuard {
    // Why the next run of keys must not go (focus_moved, secure_field), or
    // nothing.
    std::function<std::optional<HelperError>()> beforeKeys;
    // Why this key ("tab", "return", "enter", "space") must not go: what it
    // would press was not cleared. Nothing lets it go.
    std::function<std::optional<HelperError>(const std::string& key)> beforePressingKey;
    std::function<void()> beforeKey;
    std::function<bool()> afterKey;  // false: stop typing here
};

}  // namespace quill
