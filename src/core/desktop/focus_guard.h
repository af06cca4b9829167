// What typing asks around a key that can move the focus (Tab, Return): where
// the focus is just before the key, and after it whether typing may go on.
// The platform layer fills both in; its injector calls them.
#pragma once

#include <functional>

namespace quill {

struct FocusGuard {
    std::function<void()> beforeKey;
    std::function<bool()> afterKey;  // false: stop typing here
};

}  // namespace quill
