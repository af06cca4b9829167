// The platform-neutral launch-and-wait logic behind open_app. A desktop
// supplies an AppLauncher of its own operations; the driver decides when to
// give up and what counts as a usable window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/records.h"

namespace quill {

struct AppLauncher {
    using Completion = std::function<void(std::variant<std::int32_t, HelperError>)>;

    std::function<bool(const std::string&)> installed;
    std::function<bool(const std::string&)> running;
    // The completion may run later, on any thread, more than once; only the first counts.
    std::function<void(const std::string&, Completion)> launch;
    std::function<void(std::int32_t)> activate;
    std::function<std::vector<WindowInfo>(std::int32_t)> windows;
    std::function<AppIdentity(std::int32_t)> identity;
    std::function<void(double)> sleep;
};

// Not minimized and not a menu.
bool isUsableWindow(const WindowInfo& window);

OpenedApp runOpenApp(
    const std::string& bundleId, const AppLauncher& launcher,
    const std::function<bool()>& shouldStop, double launchDeadline = 10, double windowDeadline = 5,
    double slice = 0.05, const std::function<TimePoint()>& now = [] { return Clock::now(); });

}  // namespace quill
