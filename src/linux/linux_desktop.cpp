// The Linux desktop: what the system is, what it allows and its displays;
// the apps, windows, trees and captures through its collaborators.
#include "linux/linux_desktop.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include <sys/utsname.h>
#include <unistd.h>

#include "core/desktop/observation.h"
#include "linux/atspi_snapshot.h"
#include "linux/atspi_tree_source.h"
#include "linux/linux_app_launcher.h"
#include "linux/secure_field_search.h"
#include "linux/wait_deadline.h"

namespace quill::linux_desktop {
namespace {

HelperInfo systemInfo(std::string version) {
    HelperInfo info{std::move(version), "linux", "unknown", "unknown"};
    struct utsname system {};
    if (uname(&system) == 0) {
        info.osVersion = system.release;
        info.arch = system.machine;
    }
    return info;
}

PermissionItem item(const std::string& name, bool granted, const std::string& detail) {
    PermissionItem p;
    p.name = name;
    p.state = granted ? "granted" : "denied";
    p.required = true;
    p.code = "permission." + name + (granted ? ".granted" : ".missing");
    if (!granted) p.detail = detail;
    return p;
}

// The picture is the window's frame, title bar and all, as listed: a point
// read off it is a point in the frame that clicks are relative to.
Screenshot grabFrame(X11Capture& grabber, unsigned long id, const Rect& frame, int maxWidth) {
    Rect shown = frame;
    Rgba whole = grabber.grabFramed(id, frame, shown);
    const double pixelsPerPoint =
        shown.width > 0 ? static_cast<double>(whole.width) / shown.width : 1.0;
    Rgba image = scaleToWidth(whole, maxWidth);
    Screenshot s;
    s.png = encodePng(image);
    s.width = image.width;
    s.height = image.height;
    s.scale = pixelsPerPoint * static_cast<double>(image.width) /
              static_cast<double>(std::max<std::int64_t>(whole.width, 1));
    s.origin = Point{shown.x, shown.y};
    return s;
}

// The grab runs off the request queue, bounded as on macOS; a late one is dropped.
Screenshot grabWithin(std::shared_ptr<X11Capture> grabber, unsigned long id, const Rect& frame,
                      int maxWidth, double deadline, WaitClock& clock) {
    struct Box {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Screenshot> shot;
        std::optional<HelperError> error;
        bool finished = false;
    };
    auto box = std::make_shared<Box>();
    std::thread([box, grabber = std::move(grabber), id, frame, maxWidth] {
        std::optional<Screenshot> shot;
        std::optional<HelperError> error;
        try {
            shot = grabFrame(*grabber, id, frame, maxWidth);
        } catch (const std::exception&) {
            error =
                HelperError::fromCurrentException(ResultStatus::failed, ErrorCode::captureFailed);
        }
        std::lock_guard guard(box->lock);
        box->shot = std::move(shot);
        box->error = std::move(error);
        box->finished = true;
        box->done.notify_all();
    }).detach();
    // A clock that jumps wakes the wait as it moves. It is told to stop
    // only after the box's lock is let go: it takes that lock to notify.
    clock.addScheduler(box->lock, box->done);
    struct Unscheduled {
        WaitClock& clock;
        std::mutex& lock;
        ~Unscheduled() { clock.removeScheduler(lock); }
    } unscheduled{clock, box->lock};
    WaitDeadline until(clock, deadline);
    std::unique_lock guard(box->lock);
    while (!box->finished && !until.passed()) clock.waitUntil(guard, box->done, until.at());
    if (!box->finished)
        throw HelperError(ErrorCode::captureFailed, "capture timed out", ResultStatus::failed);
    if (box->error) throw *box->error;
    return std::move(*box->shot);
}

}  // namespace

LinuxDesktop::LinuxDesktop(std::string version, LinuxLimits limits_,
                           std::shared_ptr<WaitClock> clock_)
    : info_(systemInfo(std::move(version))),
      limits(limits_),
      clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()),
      devices(clock) {
    x11 = X11Session::open(&x11Problem);
    bus = AtspiBus::connect(&busProblem);
    if (bus) bus->setFlow(limits.callFlow);
    inventory = std::make_unique<WindowInventory>(x11.get(), bus.get(), limits.busTimeout);
    if (bus) AtspiTree(*bus, limits.busTimeout).registerForEvents();
    sites = std::make_unique<LinuxSiteReader>(x11.get(), bus.get(), limits.sites, clock);
    screenLock = ScreenLock::open();
    // The capture's redirect from the start, so that windows covered later
    // are already kept whole off screen by the first screenshot.
    if (x11) capture = X11Capture::open();
    if (x11 && bus) {
        focus = std::make_unique<LinuxFocus>(*x11, *bus, *inventory, limits, *clock);
        inputs = std::make_unique<LinuxInputActions>(*bus, devices, *focus, limits);
        // A menu is walked on the tree an observation reads.
        auto readTree = [this](const std::string& windowId, int maxDepth, int maxNodes) {
            return snapshot(windowId, maxDepth, maxNodes);
        };
        elements =
            std::make_unique<AtspiElementActions>(*x11, *bus, *focus, readTree, limits, *clock);
        fileDialogs = std::make_unique<LinuxFileDialogs>(*bus, devices, *focus, limits, *clock);
    }
}

void LinuxDesktop::startInputWatch(std::function<void(const std::string&)> onHuman) {
    devices.startWatch(std::move(onHuman));
}

void LinuxDesktop::stopInputWatch() {
    devices.stopWatch();
}

void LinuxDesktop::startSiteWatch(std::function<void(const std::optional<std::string>&)> onSite) {
    sites->start(std::move(onSite));
}

void LinuxDesktop::stopSiteWatch() {
    sites->stop();
}

bool LinuxDesktop::isScreenLocked() {
    return screenLock && screenLock->locked();
}

void LinuxDesktop::startLockWatch() {
    if (!screenLock || !events) return;
    screenLock->watch([sink = events](bool locked) {
        sink(locked ? "screen_locked" : "screen_unlocked", Json::object());
    });
}

LinuxDesktop::~LinuxDesktop() = default;

std::vector<std::string> LinuxDesktop::capabilities() const {
    return {"ax_tree",  "window_capture",    "input_fallback", "menu",      "file_dialog",
            "open_app", "human_input_watch", "lock_watch",     "site_watch"};
}

PermissionReport LinuxDesktop::permissions() {
    std::string why = busProblem;
    std::optional<bool> enabled;
    if (bus) enabled = accessibilityEnabled(&why);
    const bool busReady = bus && enabled.value_or(false);
    if (bus && enabled == false) why = "accessibility is switched off";
    PermissionReport report;
    report.items.push_back(
        item("accessibility_bus", busReady,
             "The accessibility bus is not available (" + why +
                 "). Turn on assistive technologies (gsettings set org.gnome.desktop.interface "
                 "toolkit-accessibility true), or start at-spi-bus-launcher and set "
                 "org.a11y.Status IsEnabled to true."));
    report.items.push_back(item("x_display", x11 != nullptr,
                                "The X display is not reachable (" + x11Problem +
                                    "). Run the helper in an X11 session with DISPLAY set; "
                                    "Wayland sessions without X are not supported."));
    report.items.push_back(item("xinput2", x11 && x11->hasXInput2(),
                                "The X server lacks the XInput2 extension, which the helper "
                                "needs to notice a person's input."));
    report.items.push_back(item("xtest", x11 && x11->hasXTest(),
                                "The X server lacks the XTest extension, which the helper "
                                "needs to type and click."));
    return report;
}

PermissionReport LinuxDesktop::requestPermission(const std::string& name) {
    PermissionReport report = permissions();
    // Nothing on Linux prompts a person for these; the report says what to do.
    if (!report.state(name)) throw HelperError::badRequest("no permission named " + name);
    return report;
}

std::vector<Display> LinuxDesktop::displays() {
    if (!x11) return {};
    return x11->displays();
}

void LinuxDesktop::needDesktop() {
    if (!x11)
        throw HelperError(ErrorCode::permissionMissing, "the X display is not reachable",
                          ResultStatus::refused, {{"permission", "x_display"}});
    if (!bus)
        throw HelperError(ErrorCode::permissionMissing, "the accessibility bus is not available",
                          ResultStatus::refused, {{"permission", "accessibility_bus"}});
}

bool LinuxDesktop::trustsCache(AtspiTree& tree, const std::string& busName) {
    auto found = cacheTrusted.find(busName);
    if (found != cacheTrusted.end()) return found->second;
    const auto [name, version] = tree.toolkit(busName);
    const bool gtk4 = name == "GTK" && !version.empty() && version.front() >= '4';
    return cacheTrusted[busName] = !gtk4;
}

WindowListing LinuxDesktop::windowListing(std::optional<std::int32_t> pid) {
    WindowInventory::Listing l = inventory->list(pid);
    WindowListing out;
    for (auto& w : l.windows) out.windows.push_back(std::move(w.info));
    out.unread = std::move(l.unread);
    return out;
}

std::vector<WindowInfo> LinuxDesktop::windows(std::optional<std::int32_t> pid) {
    return windowListing(pid).windows;
}

std::vector<AppInfo> LinuxDesktop::apps() {
    return inventory->apps();
}

FoundWindow LinuxDesktop::findWindow(const std::string& windowId) {
    needDesktop();
    return inventory->find(windowId);
}

RawSnapshot LinuxDesktop::snapshot(const std::string& windowId, int maxDepth, int maxNodes) {
    WaitDeadline budget(*clock, limits.observeBudget);
    FoundWindow window = findWindow(windowId);
    AtspiTree tree(*bus, limits.busTimeout);
    tree.setBulkTimeout(limits.cacheTimeout);
    // Asked on the bus's thread while this one waits for the batch.
    tree.setBudget([&budget] { return budget.passed(); });
    const bool useCache = trustsCache(tree, window.frame.bus);
    AtspiTreeSource source(tree);
    return AtspiSnapshot(source, window, windowId, maxDepth, maxNodes, limits.childBounds, &budget)
        .read(useCache);
}

std::optional<bool> LinuxDesktop::holdsSecureField(const std::string& windowId) {
    FoundWindow window = findWindow(windowId);
    AtspiTree tree(*bus, limits.busTimeout);
    SecureFieldSearch search(tree, limits.secureSearchDeadline, limits.secureSearchNodes, *clock,
                             limits.childBounds);
    return search.run(window, windowId, trustsCache(tree, window.frame.bus));
}

X11Window LinuxDesktop::windowToCapture(const std::string& windowId) {
    needDesktop();
    auto number = WindowInventory::windowNumberOf(windowId);
    if (!number)
        throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                          ResultStatus::refused);
    auto window = x11->window(*number);
    if (!window)
        throw HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                          ResultStatus::refused);
    if (window->hidden || !window->viewable)
        throw HelperError(ErrorCode::windowNotFound, "the window is not on screen",
                          ResultStatus::failed);
    return *window;
}

std::shared_ptr<X11Capture> LinuxDesktop::openedCapture() {
    {
        std::lock_guard guard(captureLock);
        if (!capture) capture = X11Capture::open();
    }
    if (!capture)
        throw HelperError(ErrorCode::captureFailed,
                          "the X server cannot capture windows (no Composite extension)",
                          ResultStatus::failed);
    return capture;
}

Screenshot LinuxDesktop::screenshot(const std::string& windowId, int maxWidth) {
    const X11Window window = windowToCapture(windowId);
    std::shared_ptr<X11Capture> grabber = openedCapture();
    return grabWithin(std::move(grabber), window.id, window.frame, maxWidth, limits.captureDeadline,
                      *clock);
}

OpenedApp LinuxDesktop::openApp(const std::string& bundleId,
                                const std::function<bool()>& shouldStop) {
    needDesktop();
    const AppLauncher launcher = LinuxAppLauncher(x11.get(), *inventory, clock).operations();
    return runOpenApp(bundleId, launcher, shouldStop, limits.launchDeadline, limits.windowDeadline,
                      0.05, [clock = clock] { return clock->now(); });
}

PerformOutcome LinuxDesktop::perform(const Action& action, const ActContext& context) {
    FoundWindow window = findWindow(context.observation.window().windowId);
    switch (action.type) {
        case ActionType::key:
        case ActionType::typeText:
        case ActionType::click:
        case ActionType::scroll:
            return inputs->perform(action, context, window);
        case ActionType::fileDialog:
            releaseFinishedActions(window);
            return fileDialogs->fill(action, context, window);
        default:
            releaseFinishedActions(window);
            return elements->perform(action, context, window);
    }
}

void LinuxDesktop::releaseFinishedActions(const FoundWindow& window) {
    for (const auto& w : x11->clientWindows())
        if (w.pid == window.pid && w.dialog) return;
    // An action's dialog may take a moment to show: younger ones stay.
    bus->releaseKept(window.frame.bus, limits.actionSettle);
}

}  // namespace quill::linux_desktop
