// The macOS desktop: the Desktop interface on the accessibility service, the
// window server, synthetic events, an event tap and screen capture, all
// reached through MacServices. Every decision lives here, above the services,
// so the whole layer runs and is tested against the simulated desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/desktop/desktop.h"
#include "core/desktop/focus_guard.h"
#include "mac/ax.h"
#include "mac/injector.h"
#include "mac/input_watch.h"
#include "mac/mac_services.h"
#include "mac/site_reader.h"

namespace quill::mac {

// Every time limit of the layer, with the platform design's values. Tests
// run them short.
struct MacLimits {
    double windowMessagingTimeout = 1.0;  // per app, when reading its windows
    double listingDeadline = 3.0;         // all apps of one window listing
    double frontmostWait = 1.0;           // for a window to come to the front
    double frontmostPoll = 0.03;
    double listWait = 1.5;  // for a list's item to show after it was opened
    double listPoll = 0.05;
    // After a Tab or Return while typing: for the app to move its focus, if
    // it does, before the focus is checked again.
    double focusSettle = 0.2;
    double focusPoll = 0.01;
    double goToFolderWait = 2.0;  // for the Go to Folder box to open
    double goToFolderPoll = 0.1;
    double pathSettle = 0.15;       // between typing the folder and confirming it
    double confirmSettle = 0.5;     // for the panel to move to the folder
    bool batchedReads = true;       // an element's attributes in one message where the app allows
    double captureDeadline = 10.0;  // for the platform to capture a window
    // Searching a window for password fields past an observation's limits.
    double secureSearchDeadline = 3.0;
    std::size_t secureSearchNodes = 100000;
    double launchDeadline = 10.0;  // for a launched app's process
    double windowDeadline = 5.0;   // for its first usable window
    double launchSlice = 0.05;
    Injector::Timing input;
    InputWatch::Timing watch;
    SiteReader::Timing sites;
};

// An accessibility result as a HelperError: a rejected request certainly did
// not happen (failed); one the app did not answer, or answered oddly, may
// have (uncertain). `what` names the step in the message.
void check(AXError result, const std::string& what);

// A window as its app's accessibility service shows it, with its record.
struct FoundWindow {
    Element element;
    WindowInfo info;
};

class MacDesktop : public Desktop, public std::enable_shared_from_this<MacDesktop> {
  public:
    // Always held by a shared pointer: late window reads keep it alive.
    explicit MacDesktop(std::shared_ptr<MacServices> services, MacLimits limits = {});
    ~MacDesktop() override;

    HelperInfo info() const override { return info_; }
    std::vector<std::string> capabilities() const override { return capabilities_; }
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
    bool isSystemCalculator(const WindowInfo& window) override;
    PerformOutcome perform(const Action& action, const ActContext& context) override;
    OpenedApp openApp(const std::string& bundleId,
                      const std::function<bool()>& shouldStop) override;
    void startInputWatch(std::function<void(const std::string&)> onHuman) override;
    void stopInputWatch() override;
    void startSiteWatch(std::function<void(const std::optional<std::string>&)> onChange) override;
    void stopSiteWatch() override;
    void setEventSink(EventSink sink) override;
    void startLockWatch() override;
    void runMainLoop() override;

    // The inventory, as the other parts of the layer use it.
    std::vector<RunningApplication> runningApps();
    AppIdentity identity(const RunningApplication& app);
    std::optional<std::string> teamIdentifier(const std::string& path);
    std::set<Pid> onScreenWindowOwners();
    std::variant<std::vector<FoundWindow>, AXReadError> windowRead(const RunningApplication& app);
    FoundWindow findWindow(const std::string& windowId);

    // Actions, as perform uses them.
    PerformOutcome setValue(const Element& element, const std::string& value);
    PerformOutcome select(const Element& element, const std::optional<std::string>& value);
    PerformOutcome focus(const std::optional<Element>& element, const FoundWindow& window);
    // Why keys must not go to the window's app now: secure keyboard entry is
    // on, a password field has the focus, or what has it cannot be told.
    std::optional<std::string> focusRefusal(const FoundWindow& window);
    // Checks the focus around every Tab and Return typed into the window;
    // `unsafe` says why typing stopped.
    FocusGuard focusGuard(const FoundWindow& window, std::optional<std::string>& unsafe);
    // The element with the focus in the window's app, if it can be read.
    std::optional<Element> focusedElement(const FoundWindow& window);
    void refuseSecureFocus(const FoundWindow& window);
    // Focuses the element unless it has the focus; refuses when it does not take it.
    void takeFocus(const Element& element, const FoundWindow& window);
    // Whether the window is in front; every message waits at most until `until`.
    bool isFrontmost(const FoundWindow& window, TimePoint until);
    // The same within frontmostWait from now.
    bool isFrontmost(const FoundWindow& window);
    // Within frontmostWait in all, however slowly the app answers.
    void bringToFront(const FoundWindow& window);
    PerformOutcome menu(const std::vector<std::string>& path, Pid pid);
    std::optional<Element> findMenuItem(const std::string& named, const Element& under);
    CGPoint clickPoint(const Action& action, const RawNode* element, const FoundWindow& window);
    PerformOutcome fileDialog(const Action& action, const FoundWindow& window,
                              const ActContext& context);
    std::vector<Element> textFields(const Element& root);
    // The Go to Folder box: a field of the panel not among `before`, neither
    // the name field, a search field nor a password field; nothing when none
    // shows within the limit.
    std::optional<Element> waitForGoToField(const Element& window, const Element& panel,
                                            const std::vector<Element>& before);
    bool couldBePathBox(const Element& field);
    std::optional<Element> saveNameField(const Element& panel);
    void verifyOwnsPoint(const FoundWindow& window, CGPoint point);

    Injector& injector() { return injector_; }
    InputWatch& inputWatch();

    MacServices& services() { return *services_; }
    const MacLimits& limits() const { return limits_; }

  private:
    std::shared_ptr<MacServices> services_;
    MacLimits limits_;
    HelperInfo info_;
    std::vector<std::string> capabilities_;
    Injector injector_;
    std::shared_ptr<InputWatch> watch;  // made on first use; used on the request queue only
    std::shared_ptr<SiteReader> sites;

    std::mutex eventLock;  // guards onEvent: set on start-up, read by the lock watch's thread
    EventSink onEvent;

    std::mutex identityLock;  // guards identities; window reads run on many threads
    std::map<std::string, AppIdentity> identities;

    std::vector<ObserverToken> observers;  // the lock watch's registrations, kept for life
};

}  // namespace quill::mac
