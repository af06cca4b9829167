#include "core/desktop/open_app_driver.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace quill {
namespace {

// Holds the first launch answer. Shared with the completion, which may come
// after the driver has given up and returned.
struct LaunchBox {
    std::mutex lock;
    std::optional<std::variant<std::int32_t, HelperError>> answer;
};

HelperError stoppedWhileOpening() {
    return HelperError(ErrorCode::leaseRequired,
                       "the run was stopped while the app opened; it may still open",
                       ResultStatus::interrupted);
}

TimePoint after(TimePoint start, double seconds) {
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool isUsableWindow(const WindowInfo& window) {
    return !window.minimized && window.kind != "menu";
}

OpenedApp runOpenApp(const std::string& bundleId, const AppLauncher& launcher,
                     const std::function<bool()>& shouldStop, double launchDeadline,
                     double windowDeadline, double slice, const std::function<TimePoint()>& now) {
    auto stoppedBefore = [] {
        return HelperError(ErrorCode::leaseRequired,
                           "the run was stopped before the app was opened", ResultStatus::refused);
    };
    if (shouldStop()) throw stoppedBefore();
    if (!launcher.installed(bundleId))
        throw HelperError(ErrorCode::actionFailed, "no app with that bundle id is installed",
                          ResultStatus::failed);
    bool wasRunning = launcher.running(bundleId);
    if (shouldStop()) throw stoppedBefore();

    auto box = std::make_shared<LaunchBox>();
    launcher.launch(bundleId, [box](std::variant<std::int32_t, HelperError> answer) {
        std::lock_guard guard(box->lock);
        if (!box->answer) box->answer = std::move(answer);
    });

    TimePoint launchBy = after(now(), launchDeadline);
    std::optional<std::variant<std::int32_t, HelperError>> answer;
    for (;;) {
        {
            std::lock_guard guard(box->lock);
            answer = box->answer;
        }
        if (answer) break;
        if (shouldStop()) throw stoppedWhileOpening();
        if (!(now() < launchBy))
            throw HelperError(ErrorCode::actionFailed,
                              "the app did not start within " +
                                  std::to_string(static_cast<long long>(launchDeadline)) + " s",
                              ResultStatus::uncertain);
        launcher.sleep(slice);
    }
    if (auto* error = std::get_if<HelperError>(&*answer)) throw *error;
    std::int32_t pid = std::get<std::int32_t>(*answer);

    if (shouldStop()) throw stoppedWhileOpening();
    launcher.activate(pid);
    TimePoint windowBy = after(now(), windowDeadline);
    if (shouldStop()) throw stoppedWhileOpening();

    std::vector<WindowInfo> usable;
    for (;;) {
        for (auto& window : launcher.windows(pid))
            if (isUsableWindow(window)) usable.push_back(std::move(window));
        if (!usable.empty()) break;
        launcher.sleep(0.15);
        if (!(now() < windowBy)) break;
        if (shouldStop()) throw stoppedWhileOpening();
    }
    return OpenedApp{pid, launcher.identity(pid), !wasRunning, std::move(usable)};
}

}  // namespace quill
