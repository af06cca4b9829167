// The apps and their windows on the Linux desktop: the window manager's
// client windows, each matched to its app's accessible frame, and each app
// named from the accessibility bus and its desktop file.
//
// Threads: the request queue calls in, and open_app's launcher from its own
// thread; the desktop files it remembers have a lock of their own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/desktop/records.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/window_mapping.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class WindowInventory {
  public:
    // Reads through the session and the bus, either of which may be missing;
    // each call to an app on the bus waits at most `busTimeout` seconds.
    WindowInventory(X11Session* x11, AtspiBus* bus, double busTimeout);

    struct Listing {
        std::vector<FoundWindow> windows;
        std::vector<UnreadApp> unread;
    };
    // The client windows (of the process, when given), each matched to its
    // app's frame; the apps whose windows cannot be read, named under unread.
    Listing list(std::optional<std::int32_t> pid);
    // The apps with a client window, the one with the active window frontmost.
    std::vector<AppInfo> apps();
    // The window with this id, matched to its app's frame, or a HelperError.
    FoundWindow find(const std::string& windowId);
    // appName: the app's name on the accessibility bus, or empty.
    AppIdentity identityOf(const X11Window& window, const std::string& appName);
    // The names the apps of these processes give themselves on the bus.
    std::map<std::int32_t, std::string> accessibleNames(const std::set<std::int32_t>& pids);
    // The X window number of a window id ("w" and decimal digits).
    static std::optional<unsigned long> windowNumberOf(const std::string& windowId);

  private:
    // An app on the accessibility bus: its root, its name and its top-level frames.
    struct BusApp {
        ObjectRef root;
        std::string name;
        std::vector<AtspiFrame> frames;
        std::vector<ObjectRef> frameRefs;  // beside `frames`
        // Its list of frames, or a frame's description, timed out: an app
        // busy or run away, whose unmatched windows are not windows without
        // a tree.
        bool silent = false;
    };
    struct DesktopFile {
        std::string id;    // without ".desktop"
        std::string name;  // its Name, for people
    };

    // The root objects of the apps of these processes, with each one's process.
    std::vector<std::pair<ObjectRef, std::int32_t>> appRoots(AtspiTree& tree,
                                                             const std::set<std::int32_t>& pids);
    // The apps of these processes on the accessibility bus, by process.
    std::map<std::int32_t, BusApp> busApps(const std::set<std::int32_t>& pids);
    // Adds the top-level frames among the apps' children to their apps.
    void addTopLevels(AtspiTree& tree, const std::vector<ObjectRef>& frameRefs,
                      const std::vector<std::int32_t>& frameOwner,
                      std::map<std::int32_t, BusApp>& byPid);
    // Lists the windows of one app, matched to its frames.
    void listApp(std::int32_t owner, const BusApp& app,
                 const std::vector<const X11Window*>& windows, std::optional<unsigned long> active,
                 const std::vector<Display>& screens, Listing& out);
    FoundWindow foundWindow(const X11Window& w, std::int32_t owner, const BusApp& app,
                            const WindowMatch& match, std::optional<unsigned long> active,
                            const std::vector<Display>& screens);
    // The desktop file named after the window's class, remembered.
    std::optional<DesktopFile> desktopFileOf(const X11Window& window);

    X11Session* x11;  // none without a display
    AtspiBus* bus;    // none without an accessibility bus
    double busTimeout;
    std::mutex desktopFilesLock;  // guards desktopFiles: the request queue, and open_app's launcher
    std::map<std::string, std::optional<DesktopFile>> desktopFiles;  // by WM_CLASS
};

}  // namespace quill::linux_desktop
