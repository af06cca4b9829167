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
    using LaunchHandler =
        std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>;
    void openApplicationAtURL(const std::string& path, const OpenConfiguration& configuration,
                              LaunchHandler completionHandler);

  private:
    // The steps of a launch. Under the world's lock: an app that runs already
    // is answered (true), or the launch the scene gives an installed app
    // never answers, fails, or starts the process after its delay.
    bool answerRunning(const std::string& path, bool activates, const LaunchHandler& handler);
    void launchInstalled(const World::Installed& installed, bool activates,
                         const LaunchHandler& handler);
    // On the scheduler thread: the process starts, its handler hears of it
    // without the lock, and its first windows follow.
    void finishLaunch(const Json& launch, const std::string& launchPath, const std::string& result,
                      bool activates, const LaunchHandler& handler);
    // Takes the lock; throws SceneError when the world no longer allows it.
    RunningApplication startProcess(const Json& launch, const std::string& launchPath,
                                    const std::string& result, bool activates);
    void openFirstWindows(Pid pid, const Json& launch, const std::string& launchPath);

    SimState& state;
    SimScheduler& scheduler;
    WorldChanges& changes;
};

}  // namespace quill::sim
