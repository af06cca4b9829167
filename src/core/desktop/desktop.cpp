#include "core/desktop/desktop.h"

#include <chrono>
#include <thread>

namespace quill {

std::optional<HelperError> ActContext::pressRefusal(const std::string& role,
                                                    const std::string& name) const {
    if (mayPress) return mayPress(role, name);
    // Nobody said what this step may press: it presses nothing it did not plan.
    return HelperError(
        ErrorCode::commitNotCleared,
        "this step may not press " + role + (name.empty() ? "" : " \"" + name + "\""),
        ResultStatus::refused);
}

void Desktop::runMainLoop() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace quill
