#include "sim/sim_workspace.h"

#include <algorithm>
#include <cctype>

#include "core/desktop/log.h"
#include "sim/sim_scheduler.h"
#include "sim/world_changes.h"

namespace quill::sim {

SimWorkspace::SimWorkspace(SimState& state_, SimScheduler& scheduler_, WorldChanges& changes_)
    : state(state_), scheduler(scheduler_), changes(changes_) {}

std::vector<RunningApplication> SimWorkspace::NSWorkspaceRunningApplications() {
    std::lock_guard guard(state.lock);
    std::vector<RunningApplication> out;
    for (Pid pid : state.world.appOrder) {
        const App& app = state.world.apps.at(pid);
        if (app.listed) out.push_back(state.world.record(app));
    }
    return out;
}

std::optional<RunningApplication> SimWorkspace::NSWorkspaceFrontmostApplication() {
    std::lock_guard guard(state.lock);
    if (!state.world.frontmost) return std::nullopt;
    const App* app = state.world.app(*state.world.frontmost);
    if (!app || app->terminated) return std::nullopt;
    return state.world.record(*app);
}

std::optional<RunningApplication> SimWorkspace::runningApplicationWithProcessIdentifier(Pid pid) {
    std::lock_guard guard(state.lock);
    const App* app = state.world.app(pid);
    // A process that has ended is found no more.
    if (!app || app->terminated) return std::nullopt;
    return state.world.record(*app);
}

bool SimWorkspace::activateWithOptions(Pid pid, std::uint64_t options) {
    if (options != 0) strict("activateWithOptions with options it does not model");
    std::lock_guard guard(state.lock);
    App* app = state.world.app(pid);
    if (!app || app->terminated || app->policy == 2) return false;
    state.world.frontmost = pid;
    return true;
}

std::string SimWorkspace::URLByResolvingSymlinksInPath(const std::string& path) {
    std::lock_guard guard(state.lock);
    std::string current = path;
    // A link may point at another; a loop stops after a few hops, as the
    // platform gives up on one too.
    for (int hop = 0; hop < 32; ++hop) {
        bool changed = false;
        for (const auto& [from, to] : state.world.symlinks) {
            if (current == from || current.starts_with(from + "/")) {
                current = to + current.substr(from.size());
                changed = true;
                break;
            }
        }
        if (!changed) break;
    }
    return current;
}

OperatingSystemVersion SimWorkspace::operatingSystemVersion() {
    std::lock_guard guard(state.lock);
    return state.world.os;
}

Value SimWorkspace::mainBundleInfoDictionaryValue(const std::string& key) {
    std::lock_guard guard(state.lock);
    if (key == "CFBundleShortVersionString" && state.world.helperVersion)
        return Value::string(*state.world.helperVersion);
    return Value::null();
}

std::optional<std::string> SimWorkspace::URLForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
    // Launch Services finds bundle ids in any letter case.
    auto same = [&](const std::string& other) {
        return other.size() == bundleId.size() &&
               std::equal(other.begin(), other.end(), bundleId.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::lock_guard guard(state.lock);
    for (const auto& app : state.world.installed)
        if (same(app.bundleId)) return app.path;
    for (Pid pid : state.world.appOrder) {
        const App& app = state.world.apps.at(pid);
        if (app.bundleId && same(*app.bundleId) && app.bundlePath) return app.bundlePath;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, OpenConfiguration>> SimWorkspace::launchLog() const {
    std::lock_guard guard(state.lock);
    return state.world.launches;
}

void SimWorkspace::openApplicationAtURL(const std::string& path,
                                        const OpenConfiguration& configuration,
                                        LaunchHandler handler) {
    std::lock_guard guard(state.lock);
    World& w = state.world;
    w.launches.emplace_back(path, configuration);
    if (answerRunning(path, configuration.activates, handler)) return;
    auto installed = std::find_if(w.installed.begin(), w.installed.end(),
                                  [&](const World::Installed& a) { return a.path == path; });
    if (installed == w.installed.end() || installed->launch.is_null()) {
        scheduler.schedule(0, [handler] {
            handler(std::nullopt, std::string("The application could not be found."));
        });
        return;
    }
    launchInstalled(*installed, configuration.activates, handler);
}

bool SimWorkspace::answerRunning(const std::string& path, bool activates,
                                 const LaunchHandler& handler) {
    World& w = state.world;
    // An app that runs already is answered as it is, and comes forward.
    for (Pid pid : w.appOrder) {
        App& app = w.apps.at(pid);
        if (app.bundlePath == path && !app.terminated) {
            if (activates) w.frontmost = pid;
            scheduler.schedule(
                0, [handler, record = w.record(app)] { handler(record, std::nullopt); });
            return true;
        }
    }
    return false;
}

void SimWorkspace::launchInstalled(const World::Installed& installed, bool activates,
                                   const LaunchHandler& handler) {
    const Json launch = installed.launch;
    const std::string launchPath = installed.launchPath;
    const std::string result = launch.value("result", "ok");
    const double delay = launch.value("delay", 0.0);
    if (result == "never") return;
    if (result == "fail") {
        scheduler.schedule(
            delay, [handler, error = launch.value("error", "The application failed to launch.")] {
                handler(std::nullopt, error);
            });
        return;
    }
    scheduler.schedule(delay, [this, handler, launch, launchPath, result, activates] {
        finishLaunch(launch, launchPath, result, activates, handler);
    });
}

void SimWorkspace::finishLaunch(const Json& launch, const std::string& launchPath,
                                const std::string& result, bool activates,
                                const LaunchHandler& handler) {
    std::optional<RunningApplication> record;
    try {
        record = startProcess(launch, launchPath, result, activates);
    } catch (const SceneError& error) {
        // Checked at load; what the world no longer allows fails the launch.
        log(std::string(error.what()) + "; the launch fails");
        handler(std::nullopt, std::string("The application failed to launch."));
        return;
    }
    handler(record, std::nullopt);
    openFirstWindows(record->processIdentifier, launch, launchPath);
}

RunningApplication SimWorkspace::startProcess(const Json& launch, const std::string& launchPath,
                                              const std::string& result, bool activates) {
    std::lock_guard guard(state.lock);
    World& w = state.world;
    SceneNode given(launch["app"], launchPath + ".app");
    const auto pid = static_cast<Pid>(given.required("pid").asInteger());
    // A process of this pid that runs already is the one answered.
    if (!w.app(pid)) addAppNow(w, given);
    App& app = w.apps.at(pid);
    if (result == "terminated") app.terminated = true;
    if (activates && !app.terminated) w.frontmost = pid;
    return w.record(app);
}

void SimWorkspace::openFirstWindows(Pid pid, const Json& launch, const std::string& launchPath) {
    // The first windows come some time after the process.
    if (!launch.contains("windows")) return;
    for (std::size_t i = 0; i < launch["windows"].size(); ++i)
        scheduler.schedule(
            launch.value("windowDelay", 0.0),
            [this, pid, window = launch["windows"][i],
             path = launchPath + ".windows[" + std::to_string(i) + "]"] {
                changes.react(Json{{"do", "openWindow"}, {"pid", pid}, {"window", window}}, path);
            });
}

}  // namespace quill::sim
