// Opening an app by bundle id: the launcher operations the core's open-app
// driver runs, on the workspace, the inventory and the accessibility service.
#include "core/desktop/open_app_driver.h"
#include "core/desktop/text.h"
#include "mac/mac_desktop.h"

namespace quill::mac {

OpenedApp MacDesktop::openApp(const std::string& bundleId,
                              const std::function<bool()>& shouldStop) {
    auto services = services_;
    AppLauncher launcher;
    launcher.installed = [services](const std::string& id) {
        return services->URLForApplicationWithBundleIdentifier(id).has_value();
    };
    launcher.running = [this](const std::string& id) {
        const std::string wanted = lowerCase(id);
        for (const auto& app : runningApps())
            if (app.bundleIdentifier && lowerCase(*app.bundleIdentifier) == wanted) return true;
        return false;
    };
    launcher.launch = [services](const std::string& id, AppLauncher::Completion completion) {
        auto url = services->URLForApplicationWithBundleIdentifier(id);
        if (!url) {
            completion(HelperError(ErrorCode::actionFailed,
                                   "no app with that bundle id is installed",
                                   ResultStatus::failed));
            return;
        }
        OpenConfiguration configuration;
        configuration.activates = true;             // the app comes to the front
        configuration.promptsUserIfNeeded = false;  // no system prompt for the person
        configuration.addsToRecentItems = false;    // the person's recent items stay theirs
        services->openApplicationAtURL(
            *url, configuration,
            [completion](std::optional<RunningApplication> app, std::optional<std::string> error) {
                if (app && !app->isTerminated) {
                    completion(app->processIdentifier);
                    return;
                }
                completion(HelperError(ErrorCode::actionFailed,
                                       "the app did not start: " + error.value_or("no process"),
                                       ResultStatus::failed));
            });
    };
    launcher.activate = [services](std::int32_t pid) {
        services->AXUIElementSetAttributeValue(services->AXUIElementCreateApplication(pid),
                                               "AXFrontmost", Value::boolean(true));
    };
    launcher.windows = [this](std::int32_t pid) { return windowListing(pid).windows; };
    launcher.identity = [this, services](std::int32_t pid) {
        // A record of a process that has ended names no running process.
        auto app = services->runningApplicationWithProcessIdentifier(pid);
        if (app && !app->isTerminated) return identity(*app);
        return AppIdentity{.platform = "macos"};
    };
    launcher.sleep = [services](double seconds) { services->sleep(seconds); };
    return runOpenApp(bundleId, launcher, shouldStop, limits_.launchDeadline,
                      limits_.windowDeadline, limits_.launchSlice,
                      [services] { return services->now(); });
}

}  // namespace quill::mac
