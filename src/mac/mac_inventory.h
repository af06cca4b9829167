// The apps and their windows on the Mac: which apps count, who they are (the
// signing queries behind an identity are remembered per path), their windows
// as their accessibility services show them, and finding a window again from
// its id.
//
// Threads: the request queue calls in; a listing reads every app on a thread
// of its own, and open_app's launcher asks from the driver's. The identities
// it remembers have a lock of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/desktop/records.h"
#include "mac/ax.h"
#include "mac/found_window.h"
#include "mac/mac_displays.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacInventory {
  public:
    MacInventory(MacServices& services, const MacLimits& limits, MacDisplays& displays);

    // The regular apps: those with a window the window server lists, and the
    // rest the workspace knows; by pid.
    std::vector<RunningApplication> runningApps();
    AppIdentity identity(const RunningApplication& app);
    std::optional<std::string> teamIdentifier(const std::string& path);
    // The apps that own a sizeable, visible normal window on screen.
    std::set<Pid> onScreenWindowOwners();
    std::variant<std::vector<FoundWindow>, AXReadError> windowRead(const RunningApplication& app);
    // Reads that outlive the deadline hold `keepAlive` until they end: it
    // keeps this inventory, and all it reads through, alive.
    WindowListing windowListing(std::optional<std::int32_t> pid,
                                const std::shared_ptr<const void>& keepAlive);
    std::vector<AppInfo> apps();
    FoundWindow findWindow(const std::string& windowId);
    bool isSystemCalculator(const WindowInfo& window);

    // The window number in a window id: the digits after its first character.
    static std::optional<CGWindowID> windowNumberOf(const std::string& windowId);

  private:
    MacServices& services;
    const MacLimits& limits;
    MacDisplays& displays;

    std::mutex identityLock;  // guards identities; window reads run on many threads
    std::map<std::string, AppIdentity> identities;
};

}  // namespace quill::mac
