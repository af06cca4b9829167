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
#include <set>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "core/desktop/focus_guard.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_site_reader.h"
#include "linux/screen_lock.h"
#include "linux/window_inventory.h"
#include "linux/x11_capture.h"
#include "linux/x11_input.h"
#include "linux/x11_input_watch.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

struct LinuxLimits {
    double busTimeout = 1.0;     // per call to an app on the accessibility bus
    double frontmostWait = 1.0;  // for a window to become active
    double frontmostPoll = 0.03;
    double captureDeadline = 10.0;  // for one window capture
    // Searching a window for password fields past an observation's limits.
    double secureSearchDeadline = 3.0;
    std::size_t secureSearchNodes = 100000;
    double launchDeadline = 10.0;  // for a launched app's process
    double windowDeadline = 5.0;   // for its first usable window
    // After a Tab or Return while typing: for the app to move its focus, if
    // it does, before the focus is checked again.
    double focusSettle = 0.2;
    double focusPoll = 0.01;
    double locationWait = 2.0;  // for a file dialog's location field to show
    double locationPoll = 0.05;
    double pathSettle = 0.6;     // between typing a folder and confirming it
    double confirmSettle = 0.5;  // for the dialog to change folder
    double actionSettle = 2.0;   // for an action's dialog to show on screen
    LinuxSiteTiming sites;
};

class LinuxDesktop : public Desktop, public std::enable_shared_from_this<LinuxDesktop> {
  public:
    // `version` is the helper's own; the rest of info() is read from the system.
    explicit LinuxDesktop(std::string version, LinuxLimits limits = {});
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

    // Activates the window and waits until its frame says it is active.
    void bringToFront(const FoundWindow& window);

    // Lets go of the connections kept for the app's earlier actions once it
    // shows no dialog: an action still running runs a modal dialog's loop.
    void releaseFinishedActions(const FoundWindow& window);

  private:
    PerformOutcome elementAction(const Action& action, const ActContext& context,
                                 const FoundWindow& window);
    PerformOutcome inputAction(const Action& action, const ActContext& context,
                               const FoundWindow& window);
    // Types the text into the window's focused editable field through
    // EditableText, asking shouldStop before each character; how many went
    // in, or nothing when the field (or the app) takes no inserted text.
    std::optional<std::size_t> insertTyped(const FoundWindow& window, const std::string& text,
                                           const std::function<bool()>& shouldStop);
    // Whether the object is a password field by its role, name, label or the
    // window's title; true when it cannot be read.
    bool holdsPassword(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window);
    // Why keys must not go to the window now: a prompt holds the keyboard, or
    // a password field has the focus of the active window.
    std::optional<std::string> focusRefusal(AtspiTree& tree, const FoundWindow& window,
                                            X11Injector& to);
    void refuseSecureFocus(AtspiTree& tree, const FoundWindow& window, X11Injector& to);
    // Checks the focus around every Tab and Return typed into the window;
    // `unsafe` says why typing stopped.
    FocusGuard focusGuard(AtspiTree& tree, const FoundWindow& window, X11Injector& to,
                          std::optional<std::string>& unsafe);
    // Focuses the object unless it has the focus; refuses when it does not take it.
    void takeFocus(AtspiTree& tree, const ObjectRef& ref, const FoundWindow& window);
    static ObjectRef refOfTarget(const RawNode* node);
    // The injector, made on first use; permission_missing without one.
    X11Injector& input();
    static void keyboardFree(X11Injector& injector);
    PerformOutcome select(AtspiTree& tree, const ObjectRef& ref,
                          const std::optional<std::string>& value);
    PerformOutcome menu(AtspiTree& tree, const FoundWindow& window,
                        const std::vector<std::string>& path);
    PerformOutcome fileDialog(const Action& action, const ActContext& context,
                              const FoundWindow& window);
    // The file chooser in the window, or a chooser dialog of the same app.
    struct FileChooser {
        ObjectRef ref;
        bool inWindow = false;  // in the window itself, not a dialog of its own
    };
    std::optional<FileChooser> fileChooserOf(AtspiTree& tree, const FoundWindow& window);
    // Runs the node's action; a call left unanswered while the app opens a
    // window (Qt's modal dialogs) counts as done.
    PerformOutcome acted(AtspiTree& tree, const ObjectRef& ref, int index, const std::string& what,
                         const FoundWindow& window);
    // The index of the node's press action ("click", Qt's "Press", ...), or -1.
    static int pressIndex(AtspiTree& tree, const ObjectRef& ref, std::uint32_t role);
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
    // Made and used on the request queue; the watch reads the injector from
    // its own thread, so it is declared after it and ends first.
    std::unique_ptr<X11Injector> injector;
    std::unique_ptr<X11InputWatch> watch;
    std::map<std::string, bool> cacheTrusted;  // by bus name; on the request queue only
};

}  // namespace quill::linux_desktop
