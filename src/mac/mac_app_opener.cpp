// Opening an app by bundle id: the launcher operations the core's open-app
// driver runs, on the workspace, the inventory and the accessibility service.
#include "mac/mac_app_opener.h"

#include "core/desktop/open_app_driver.h"
#include "core/desktop/text.h"

namespace quill::mac {

MacAppOpener::MacAppOpener(MacServices& services_, const MacLimits& limits_,
                           MacInventory& inventory_)
    : services(services_), limits(limits_), inventory(inventory_) {}

OpenedApp MacAppOpener::open(const std::string& bundleId, const std::function<bool()>& shouldStop,
                             const std::shared_ptr<const void>& keepAlive) {
    AppLauncher launcher;
    launcher.installed = [this](const std::string& id) {
        return services.URLForApplicationWithBundleIdentifier(id).has_value();
    };
    launcher.running = [this](const std::string& id) {
        const std::string wanted = lowerCase(id);
        for (const auto& app : inventory.runningApps())
            if (app.bundleIdentifier && lowerCase(*app.bundleIdentifier) == wanted) return true;
        return false;
    };
    launcher.launch = [this](const std::string& id, AppLauncher::Completion completion) {
        launch(id, std::move(completion));
    };
    launcher.activate = [this](std::int32_t pid) {
        services.AXUIElementSetAttributeValue(services.AXUIElementCreateApplication(pid),
                                              "AXFrontmost", Value::boolean(true));
    };
    launcher.windows = [this, keepAlive](std::int32_t pid) {
        return inventory.windowListing(pid, keepAlive).windows;
    };
    launcher.identity = [this](std::int32_t pid) {
        // A record of a process that has ended names no running process.
        auto app = services.runningApplicationWithProcessIdentifier(pid);
        if (app && !app->isTerminated) return inventory.identity(*app);
        return AppIdentity{.platform = "macos"};
    };
    launcher.sleep = [this](double seconds) { services.sleep(seconds); };
    return runOpenApp(bundleId, launcher, shouldStop, limits.launchDeadline, limits.windowDeadline,
                      limits.launchSlice, [this] { return services.now(); });
}

void MacAppOpener::launch(const std::string& id, const AppLauncher::Completion& completion) {
    auto url = services.URLForApplicationWithBundleIdentifier(id);
    if (!url) {
        completion(HelperError(ErrorCode::actionFailed, "no app with that bundle id is installed",
                               ResultStatus::failed));
        return;
    }
    OpenConfiguration configuration;
    configuration.activates = true;             // the app comes to the front
    configuration.promptsUserIfNeeded = false;  // no system prompt for the person
    configuration.addsToRecentItems = false;    // the person's recent items stay theirs
    services.openApplicationAtURL(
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
}

}  // namespace quill::mac
