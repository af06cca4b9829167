// The simulated desktop's workspace: the running apps, which one is in
// front, launching the scene's installed apps, symlinks, the system's version
// and the helper's own bundle.
//
// Threads: any thread may call in. A launch answers later, on the scheduler
// thread, and its completion is called without the world's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mac/mac_services.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimScheduler;
class WorldChanges;

class SimWorkspace {
  public:
    SimWorkspace(SimState& state, SimScheduler& scheduler, WorldChanges& changes);
    SimWorkspace(const SimWorkspace&) = delete;
    SimWorkspace& operator=(const SimWorkspace&) = delete;

    // Every launch the workspace was asked for: the app's path and the options.
    std::vector<std::pair<std::string, OpenConfiguration>> launchLog() const;

    std::vector<RunningApplication> NSWorkspaceRunningApplications();
    std::optional<RunningApplication> NSWorkspaceFrontmostApplication();
    std::optional<RunningApplication> runningApplicationWithProcessIdentifier(Pid pid);
    bool activateWithOptions(Pid pid, std::uint64_t options);
    std::string URLByResolvingSymlinksInPath(const std::string& path);
    OperatingSystemVersion operatingSystemVersion();
    Value mainBundleInfoDictionaryValue(const std::string& key);
    std::optional<std::string> URLForApplicationWithBundleIdentifier(const std::string& bundleId);
    void openApplicationAtURL(
        const std::string& path, const OpenConfiguration& configuration,
        std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>
            completionHandler);

  private:
    SimState& state;
    SimScheduler& scheduler;
    WorldChanges& changes;
};

}  // namespace quill::sim
