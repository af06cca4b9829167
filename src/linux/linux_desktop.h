// The Linux desktop: the Desktop interface on a real X11 session, reading
// apps through AT-SPI2 on the accessibility bus. Windows come from the
// window manager's client list and are matched to the apps' accessible
// frames; observations read an app's whole cache in one call and send the
// few further calls per element in pipelined batches.
//
// Without a display or an accessibility bus the desktop still answers: its
// permissions say what is missing, and what needs a desktop fails clearly.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "core/desktop/wait_clock.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_element_actions.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_file_dialogs.h"
#include "linux/linux_focus.h"
#include "linux/linux_input_actions.h"
#include "linux/linux_input_devices.h"
#include "linux/linux_limits.h"
#include "linux/linux_site_reader.h"
#include "linux/screen_lock.h"
#include "linux/window_inventory.h"
#include "linux/x11_capture.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

class LinuxDesktop : public Desktop, public std::enable_shared_from_this<LinuxDesktop> {
  public:
    // `version` is the helper's own; the rest of info() is read from the
    // system. Every wait and deadline of the layer goes by `clock`; without
    // one, the real one.
    explicit LinuxDesktop(std::string version, LinuxLimits limits = {},
                          std::shared_ptr<WaitClock> clock = nullptr);
    ~LinuxDesktop() override;

    HelperInfo info() const override { return info_; }
    std::vector<std::string> capabilities() const override;
    PermissionReport permissions() override;
    PermissionReport requestPermission(const std::string& name) override;
    std::vector<Display> displays() override;
    std::vector<AppInfo> apps() override;
    std::vector<WindowInfo> windows(std::optional<std::int32_t> pid) override;
    WindowListing windowListing(std::optional<std::int32_t> pid) override;
    RawSnapshot snapshot(const std::string& windowId, int maxDepth, int maxNodes) override;
    Screenshot screenshot(const std::string& windowId, int maxWidth) override;
    std::optional<bool> holdsSecureField(const std::string& windowId) override;
    bool isScreenLocked() override;
    bool isSecureDesktop() override { return false; }
    std::optional<std::string> injectionRefusal(const WindowInfo&) override { return std::nullopt; }
    PerformOutcome perform(const Action& action, const ActContext& context) override;
    OpenedApp openApp(const std::string& bundleId,
                      const std::function<bool()>& shouldStop) override;
    void startInputWatch(std::function<void(const std::string&)> onHuman) override;
    void stopInputWatch() override;
    void startSiteWatch(std::function<void(const std::optional<std::string>&)> onSite) override;
    void stopSiteWatch() override;
    void setEventSink(EventSink sink) override { events = std::move(sink); }
    void startLockWatch() override;

    // The window with this id, matched to its app's frame, or a HelperError.
    FoundWindow findWindow(const std::string& windowId);

    // Lets go of the connections kept for the app's earlier actions once it
    // shows no dialog: an action still running runs a modal dialog's loop.
    void releaseFinishedActions(const FoundWindow& window);

  private:
    // Whether the app's cache holds its tree as walking it finds it (not
    // GTK 4's); asked once per app.
    bool trustsCache(AtspiTree& tree, const std::string& busName);
    void needDesktop();
    // The window a screenshot names, on screen, or a HelperError.
    X11Window windowToCapture(const std::string& windowId);
    // The capture, opened on first use; captureFailed without Composite.
    std::shared_ptr<X11Capture> openedCapture();

    HelperInfo info_;
    LinuxLimits limits;
    std::shared_ptr<WaitClock> clock;  // set at construction; has its own lock
    std::unique_ptr<X11Session> x11;
    std::string x11Problem;
    std::unique_ptr<AtspiBus> bus;
    std::string busProblem;
    std::unique_ptr<WindowInventory> inventory;  // after the session and bus it reads
    std::unique_ptr<LinuxSiteReader> sites;      // after the session and bus it reads
    std::unique_ptr<ScreenLock> screenLock;      // none without a session bus
    EventSink events;                            // set at start-up, before the lock watch
    std::mutex captureLock;                      // guards the capture's creation: made on first use
    std::shared_ptr<X11Capture> capture;
    LinuxInputDevices devices;  // the injector and the watch, made on first use; after the clock
    // The actions' collaborators: none without a display and a bus.
    std::unique_ptr<LinuxFocus> focus;
    std::unique_ptr<LinuxInputActions> inputs;
    std::unique_ptr<AtspiElementActions> elements;
    std::unique_ptr<LinuxFileDialogs> fileDialogs;
    std::map<std::string, bool> cacheTrusted;  // by bus name; on the request queue only
};

}  // namespace quill::linux_desktop
