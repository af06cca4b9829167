// A scripted desktop for in-process tests. Its knobs say what they simulate;
// it records what the core asked of it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"

namespace quill::testing {

class FakeDesktop : public Desktop {
  public:
    // --- knobs ---
    HelperInfo helperInfo{"0.1.0", "macos", "14.0", "arm64"};
    std::vector<std::string> capabilityNames{"ax_tree", "screenshot"};
    PermissionReport permissionReport;
    std::vector<Display> displayList;
    std::vector<AppInfo> appList;
    std::vector<WindowInfo> windowList;
    std::optional<WindowListing> listing;  // when unset, the interface default is used
    // When set, what windows() lists instead of windowList: a window that comes later.
    std::function<std::vector<WindowInfo>(std::optional<std::int32_t>)> onWindows;
    // Builds a fresh tree for a window id each time the core reads it.
    std::map<std::string, std::function<RawSnapshot()>> trees;
    std::optional<HelperError> snapshotFailure;
    Screenshot shot{{0x89, 'P', 'N', 'G'}, 640, 480, 2};
    // What a search of a whole window for password fields finds: nothing
    // when it cannot tell.
    std::optional<bool> secureSearch;
    int secureSearches = 0;
    bool locked = false;
    bool secureDesktop = false;
    std::optional<std::string> injectionReason;
    bool calculator = false;
    std::function<PerformOutcome(const Action&, const ActContext&)> onPerform;
    std::function<OpenedApp(const std::string&, const std::function<bool()>&)> onOpenApp;

    // --- records ---
    struct SnapshotCall {
        std::string windowId;
        int maxDepth;
        int maxNodes;
    };
    std::vector<SnapshotCall> snapshotCalls;
    std::vector<std::string> performed;  // action wire names, in order
    int screenshotCalls = 0;
    int openAppCalls = 0;
    std::atomic<int> inputWatchStarts{0};
    std::atomic<int> inputWatchStops{0};
    std::atomic<int> siteWatchStarts{0};
    std::atomic<int> siteWatchStops{0};

    // Simulates a person's input: calls the watch callback as the watch thread would.
    void humanInput(const std::string& source) {
        std::function<void(const std::string&)> callback;
        {
            std::lock_guard guard(lock);
            callback = onHuman;
        }
        if (callback) callback(source);
    }
    // Simulates a site reading from the browser watch.
    void siteReading(const std::optional<std::string>& site) {
        std::function<void(const std::optional<std::string>&)> callback;
        {
            std::lock_guard guard(lock);
            callback = onSite;
        }
        if (callback) callback(site);
    }

    // --- Desktop ---
    HelperInfo info() const override { return helperInfo; }
    std::vector<std::string> capabilities() const override { return capabilityNames; }
    PermissionReport permissions() override { return permissionReport; }
    PermissionReport requestPermission(const std::string& name) override {
        if (!permissionReport.state(name))
            throw HelperError::badRequest("no permission named " + name);
        return permissionReport;
    }
    std::vector<Display> displays() override { return displayList; }
    std::vector<AppInfo> apps() override { return appList; }
    std::vector<WindowInfo> windows(std::optional<std::int32_t> pid) override {
        if (onWindows) return onWindows(pid);
        std::vector<WindowInfo> out;
        for (const auto& w : windowList)
            if (!pid || w.pid == *pid) out.push_back(w);
        return out;
    }
    WindowListing windowListing(std::optional<std::int32_t> pid) override {
        if (listing) return *listing;
        return Desktop::windowListing(pid);
    }
    RawSnapshot snapshot(const std::string& windowId, int maxDepth, int maxNodes) override {
        snapshotCalls.push_back({windowId, maxDepth, maxNodes});
        if (snapshotFailure) throw *snapshotFailure;
        auto it = trees.find(windowId);
        if (it == trees.end())
            throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                              ResultStatus::refused);
        return it->second();
    }
    Screenshot screenshot(const std::string& windowId, int) override {
        ++screenshotCalls;
        if (!trees.count(windowId))
            throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                              ResultStatus::refused);
        return shot;
    }
    std::optional<bool> holdsSecureField(const std::string&) override {
        ++secureSearches;
        return secureSearch;
    }
    bool isScreenLocked() override { return locked; }
    bool isSecureDesktop() override { return secureDesktop; }
    std::optional<std::string> injectionRefusal(const WindowInfo&) override {
        return injectionReason;
    }
    bool isSystemCalculator(const WindowInfo&) override { return calculator; }
    PerformOutcome perform(const Action& action, const ActContext& context) override {
        performed.emplace_back(wireName(action.type));
        if (onPerform) return onPerform(action, context);
        return PerformOutcome{"ax", ResultStatus::executed, std::nullopt, Json::object()};
    }
    OpenedApp openApp(const std::string& bundleId,
                      const std::function<bool()>& shouldStop) override {
        ++openAppCalls;
        if (onOpenApp) return onOpenApp(bundleId, shouldStop);
        return Desktop::openApp(bundleId, shouldStop);
    }
    void startInputWatch(std::function<void(const std::string&)> callback) override {
        ++inputWatchStarts;
        std::lock_guard guard(lock);
        onHuman = std::move(callback);
    }
    void stopInputWatch() override {
        ++inputWatchStops;
        std::lock_guard guard(lock);
        onHuman = nullptr;
    }
    void startSiteWatch(std::function<void(const std::optional<std::string>&)> callback) override {
        ++siteWatchStarts;
        std::lock_guard guard(lock);
        onSite = std::move(callback);
    }
    void stopSiteWatch() override {
        ++siteWatchStops;
        std::lock_guard guard(lock);
        onSite = nullptr;
    }

  private:
    std::mutex
        lock;  // guards the two watch callbacks, set on the queue and called from test threads
    std::function<void(const std::string&)> onHuman;
    std::function<void(const std::optional<std::string>&)> onSite;
};

}  // namespace quill::testing
