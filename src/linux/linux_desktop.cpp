// The inventory side of the Linux desktop: what the system is, what it
// allows, its displays, the apps and their windows, each matched to the
// app's accessible frame.
#include "linux/linux_desktop.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include <gio/gdesktopappinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/desktop/log.h"
#include "core/desktop/observation.h"
#include "linux/atspi_roles.h"
#include "linux/linux_identity.h"
#include "linux/window_mapping.h"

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

std::optional<unsigned long> windowNumberOf(const std::string& windowId) {
    if (windowId.size() < 2 || windowId[0] != 'w') return std::nullopt;
    unsigned long number = 0;
    auto [rest, error] =
        std::from_chars(windowId.data() + 1, windowId.data() + windowId.size(), number);
    if (error != std::errc() || rest != windowId.data() + windowId.size()) return std::nullopt;
    return number;
}

// The frame roles an app's top level may have.
bool isTopLevel(std::uint32_t role) {
    return role == Role::frame || role == Role::dialog || role == Role::window ||
           role == Role::fileChooser || role == Role::alert;
}

std::set<std::int32_t> processesOf(const std::vector<X11Window>& clients) {
    std::set<std::int32_t> pids;
    for (const auto& w : clients)
        if (w.pid) pids.insert(*w.pid);
    return pids;
}

// A top-level frame as the window mapping compares it with the X clients.
AtspiFrame frameCandidate(const ObjectRef& ref, const Accessible& frame,
                          const std::optional<Rect>& extents, std::int32_t owner) {
    AtspiFrame candidate;
    candidate.pid = owner;
    candidate.key = ref.bus + ref.path;
    candidate.title = frame.name;
    // GTK 4 on X11 knows no screen coordinates and puts every frame at the
    // origin; such extents say nothing about where it is.
    if (extents && (extents->x != 0 || extents->y != 0)) candidate.extents = extents;
    candidate.active = frame.has(State::active);
    return candidate;
}

ClientWindow clientWindowOf(const X11Window& w, std::optional<unsigned long> active) {
    ClientWindow c;
    c.id = w.id;
    c.pid = w.pid;
    c.title = w.title;
    c.frame = w.frame;
    c.client = w.client;
    if (w.gtkFrameExtents) c.gtkFrameExtents = *w.gtkFrameExtents;
    c.active = active == w.id;
    return c;
}

void logUnread(const std::vector<UnreadApp>& unread) {
    if (unread.empty()) return;
    std::string line = "list_windows unread=[";
    for (std::size_t i = 0; i < unread.size(); ++i)
        line += (i ? "," : "") + std::to_string(unread[i].pid) + ":" +
                unread[i].app.bundleId.value_or("?") + ":" + unread[i].reason;
    log(line + "]");
}

const Display* displayHolding(const std::vector<Display>& displays, const Rect& frame) {
    const Point centre = frame.center();
    for (const auto& d : displays)
        if (d.frame.contains(centre)) return &d;
    for (const auto& d : displays)
        if (d.primary) return &d;
    return nullptr;
}

}  // namespace

LinuxDesktop::LinuxDesktop(std::string version, LinuxLimits limits_)
    : info_(systemInfo(std::move(version))), limits(limits_) {
    x11 = X11Session::open(&x11Problem);
    bus = AtspiBus::connect(&busProblem);
    if (bus) AtspiTree(*bus, limits.busTimeout).registerForEvents();
    sites = std::make_unique<LinuxSiteReader>(x11.get(), bus.get(), limits.sites);
    screenLock = ScreenLock::open();
    // The capture's redirect from the start, so that windows covered later
    // are already kept whole off screen by the first screenshot.
    if (x11) capture = X11Capture::open();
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

std::optional<LinuxDesktop::DesktopFile> LinuxDesktop::desktopFileOf(const X11Window& window) {
    const std::string key =
        window.applicationId.value_or("") + '\n' + window.wmInstance + '\n' + window.wmClass;
    {
        std::lock_guard guard(desktopFilesLock);
        auto found = desktopFiles.find(key);
        if (found != desktopFiles.end()) return found->second;
    }
    std::optional<DesktopFile> file;
    auto exists = [&](const std::string& name) {
        GDesktopAppInfo* info = g_desktop_app_info_new((name + ".desktop").c_str());
        if (!info) return false;
        const char* shown = g_app_info_get_name(G_APP_INFO(info));
        file = DesktopFile{name, shown ? shown : ""};
        g_object_unref(info);
        return true;
    };
    // An application id names its desktop file (org.gnome.Evince).
    const bool byApplicationId = window.applicationId && !window.applicationId->empty() &&
                                 window.applicationId->find('/') == std::string::npos &&
                                 exists(*window.applicationId);
    if (!byApplicationId && !desktopFileIdFor(window.wmInstance, window.wmClass, exists))
        file.reset();
    std::lock_guard guard(desktopFilesLock);
    desktopFiles[key] = file;
    return file;
}

AppIdentity LinuxDesktop::identityOf(const X11Window& window, const std::string& appName) {
    IdentitySources sources;
    sources.applicationId = window.applicationId;
    const auto file = desktopFileOf(window);
    if (file) sources.desktopFileId = file->id;
    sources.wmClass = window.wmClass;
    if (window.pid) sources.exePath = executablePath(*window.pid, readLink);
    // One name everywhere: the app's own on the accessibility bus, else its
    // desktop file's, else its class.
    sources.name = !appName.empty()              ? appName
                   : file && !file->name.empty() ? file->name
                                                 : window.wmClass;
    return linuxIdentity(sources);
}

bool LinuxDesktop::trustsCache(AtspiTree& tree, const std::string& busName) {
    auto found = cacheTrusted.find(busName);
    if (found != cacheTrusted.end()) return found->second;
    const auto [name, version] = tree.toolkit(busName);
    const bool gtk4 = name == "GTK" && !version.empty() && version.front() >= '4';
    return cacheTrusted[busName] = !gtk4;
}

std::vector<std::pair<ObjectRef, std::int32_t>> LinuxDesktop::appRoots(
    AtspiTree& tree, const std::set<std::int32_t>& pids) {
    std::vector<ObjectRef> roots = tree.applications();
    std::vector<std::string> names;
    for (const auto& r : roots) names.push_back(r.bus);
    auto owners = tree.processIds(names);
    std::vector<std::pair<ObjectRef, std::int32_t>> out;
    for (const auto& r : roots)
        if (owners.count(r.bus) && pids.count(owners[r.bus]) && r.bus != bus->uniqueName())
            out.emplace_back(r, owners[r.bus]);
    return out;
}

std::map<std::int32_t, std::string> LinuxDesktop::accessibleNames(
    const std::set<std::int32_t>& pids) {
    std::map<std::int32_t, std::string> out;
    if (!bus || pids.empty()) return out;
    AtspiTree tree(*bus, limits.busTimeout);
    const auto roots = appRoots(tree, pids);
    std::vector<ObjectRef> wanted;
    for (const auto& r : roots) wanted.push_back(r.first);
    auto described = tree.describe(wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (described[i] && !described[i]->name.empty()) out[roots[i].second] = described[i]->name;
    return out;
}

LinuxDesktop::Listing LinuxDesktop::list(std::optional<std::int32_t> pid) {
    Listing out;
    if (!x11) return out;
    std::vector<X11Window> clients = x11->clientWindows();
    if (pid) std::erase_if(clients, [&](const X11Window& w) { return w.pid != pid; });
    const auto active = x11->activeWindow();
    const auto screens = x11->displays();
    std::map<std::int32_t, BusApp> byPid = busApps(processesOf(clients));
    // Each client window to its frame, app by app.
    std::map<std::int32_t, std::vector<const X11Window*>> windowsOf;
    for (const auto& w : clients)
        if (w.pid) windowsOf[*w.pid].push_back(&w);
    for (const auto& [owner, windows] : windowsOf)
        listApp(owner, byPid[owner], windows, active, screens, out);
    logUnread(out.unread);
    return out;
}

std::map<std::int32_t, LinuxDesktop::BusApp> LinuxDesktop::busApps(
    const std::set<std::int32_t>& pids) {
    std::map<std::int32_t, BusApp> byPid;
    if (!bus || pids.empty()) return byPid;
    AtspiTree tree(*bus, limits.busTimeout);
    const auto roots = appRoots(tree, pids);
    std::vector<ObjectRef> ours;
    for (const auto& r : roots) ours.push_back(r.first);
    auto described = tree.describe(ours);
    auto tops = tree.children(ours);
    std::vector<ObjectRef> frameRefs;
    std::vector<std::int32_t> frameOwner;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::int32_t owner = roots[i].second;
        BusApp& app = byPid[owner];
        app.root = ours[i];
        if (described[i]) app.name = described[i]->name;
        for (const auto& f : tops[i].value_or(std::vector<ObjectRef>{})) {
            frameRefs.push_back(f);
            frameOwner.push_back(owner);
        }
    }
    addTopLevels(tree, frameRefs, frameOwner, byPid);
    return byPid;
}

void LinuxDesktop::addTopLevels(AtspiTree& tree, const std::vector<ObjectRef>& frameRefs,
                                const std::vector<std::int32_t>& frameOwner,
                                std::map<std::int32_t, BusApp>& byPid) {
    auto frames = tree.describe(frameRefs);
    auto extents = tree.extents(frameRefs, 0);
    for (std::size_t i = 0; i < frameRefs.size(); ++i) {
        if (!frames[i] || !isTopLevel(frames[i]->role)) continue;
        BusApp& app = byPid[frameOwner[i]];
        app.frames.push_back(frameCandidate(frameRefs[i], *frames[i], extents[i], frameOwner[i]));
        app.frameRefs.push_back(frameRefs[i]);
    }
}

void LinuxDesktop::listApp(std::int32_t owner, const BusApp& app,
                           const std::vector<const X11Window*>& windows,
                           std::optional<unsigned long> active, const std::vector<Display>& screens,
                           Listing& out) {
    std::vector<ClientWindow> candidates;
    for (const X11Window* w : windows) candidates.push_back(clientWindowOf(*w, active));
    auto mapped = mapWindows(candidates, app.frames);
    std::optional<std::string> reason;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        FoundWindow found = foundWindow(*windows[i], owner, app, mapped[i], active, screens);
        if (!found.unreadable.empty()) reason = found.unreadable;
        out.windows.push_back(std::move(found));
    }
    // A window that cannot be read is listed all the same, and its app named
    // under unread: every window on screen is there.
    if (reason)
        out.unread.push_back(UnreadApp{owner, identityOf(*windows.front(), app.name), *reason});
}

FoundWindow LinuxDesktop::foundWindow(const X11Window& w, std::int32_t owner, const BusApp& app,
                                      const WindowMatch& match, std::optional<unsigned long> active,
                                      const std::vector<Display>& screens) {
    FoundWindow found;
    found.x = w;
    found.pid = owner;
    if (!match.frameKey) {
        found.unreadable = match.reason.empty() ? "no_atspi_frame" : match.reason;
    } else {
        for (std::size_t f = 0; f < app.frames.size(); ++f)
            if (app.frames[f].key == *match.frameKey) found.frame = app.frameRefs[f];
    }
    WindowInfo& info = found.info;
    info.windowId = "w" + std::to_string(w.id);
    info.pid = owner;
    info.app = identityOf(w, app.name);
    info.title = w.title;
    info.frame = w.frame;
    const Display* home = displayHolding(screens, w.frame);
    info.displayId = home ? home->id : "";
    info.scale = home ? home->scale : 1.0;
    info.kind = w.dialog ? "dialog" : "window";
    info.focused = active == w.id;
    info.minimized = w.hidden;
    return found;
}

WindowListing LinuxDesktop::windowListing(std::optional<std::int32_t> pid) {
    Listing l = list(pid);
    WindowListing out;
    for (auto& w : l.windows) out.windows.push_back(std::move(w.info));
    out.unread = std::move(l.unread);
    return out;
}

std::vector<WindowInfo> LinuxDesktop::windows(std::optional<std::int32_t> pid) {
    return windowListing(pid).windows;
}

std::vector<AppInfo> LinuxDesktop::apps() {
    std::vector<AppInfo> out;
    if (!x11) return out;
    const auto active = x11->activeWindow();
    const auto clients = x11->clientWindows();
    // Named as list_windows names them.
    auto names = accessibleNames(processesOf(clients));
    std::map<std::int32_t, AppInfo> byPid;
    for (const auto& w : clients) {
        if (!w.pid) continue;
        auto [at, fresh] = byPid.try_emplace(*w.pid);
        if (fresh) {
            at->second.pid = *w.pid;
            at->second.app = identityOf(w, names[*w.pid]);
        }
        if (active == w.id) at->second.frontmost = true;
    }
    for (auto& [pid, app] : byPid) out.push_back(std::move(app));
    return out;
}

FoundWindow LinuxDesktop::findWindow(const std::string& windowId) {
    needDesktop();
    auto number = windowNumberOf(windowId);
    auto notFound = [&] {
        return HelperError(ErrorCode::windowNotFound, "no window " + windowId,
                           ResultStatus::refused);
    };
    if (!number) throw notFound();
    auto window = x11->window(*number);
    if (!window || !window->pid) throw notFound();
    for (auto& found : list(*window->pid).windows) {
        if (found.x.id != *number) continue;
        if (!found.unreadable.empty())
            throw HelperError(ErrorCode::windowNotFound,
                              found.unreadable == "ambiguous"
                                  ? "the window cannot be told apart from another of its app"
                                  : "the window has no accessibility tree",
                              ResultStatus::refused, {{"reason", found.unreadable}});
        return std::move(found);
    }
    throw notFound();
}

Screenshot LinuxDesktop::screenshot(const std::string& windowId, int maxWidth) {
    needDesktop();
    auto number = windowNumberOf(windowId);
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
    {
        std::lock_guard guard(captureLock);
        if (!capture) capture = X11Capture::open();
    }
    if (!capture)
        throw HelperError(ErrorCode::captureFailed,
                          "the X server cannot capture windows (no Composite extension)",
                          ResultStatus::failed);
    // The grab runs off the request queue, bounded as on macOS; a late one is dropped.
    struct Box {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Screenshot> shot;
        std::optional<HelperError> error;
        bool finished = false;
    };
    auto box = std::make_shared<Box>();
    std::shared_ptr<X11Capture> grabber = capture;
    // The picture is the window's frame, title bar and all, as listed: a
    // point read off it is a point in the frame that clicks are relative to.
    std::thread([box, grabber, id = *number, frame = window->frame, maxWidth] {
        std::optional<Screenshot> shot;
        std::optional<HelperError> error;
        try {
            Rect shown = frame;
            Rgba whole = grabber->grabFramed(id, frame, shown);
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
            shot = std::move(s);
        } catch (const HelperError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = HelperError(ErrorCode::captureFailed, e.what(), ResultStatus::failed);
        }
        std::lock_guard guard(box->lock);
        box->shot = std::move(shot);
        box->error = std::move(error);
        box->finished = true;
        box->done.notify_all();
    }).detach();
    std::unique_lock guard(box->lock);
    if (!box->done.wait_for(guard, std::chrono::duration<double>(limits.captureDeadline),
                            [&] { return box->finished; }))
        throw HelperError(ErrorCode::captureFailed, "capture timed out", ResultStatus::failed);
    if (box->error) throw *box->error;
    return std::move(*box->shot);
}

PerformOutcome LinuxDesktop::perform(const Action& action, const ActContext& context) {
    FoundWindow window = findWindow(context.observation.window().windowId);
    switch (action.type) {
        case ActionType::key:
        case ActionType::typeText:
        case ActionType::click:
        case ActionType::scroll:
            return inputAction(action, context, window);
        default:
            return elementAction(action, context, window);
    }
}

void LinuxDesktop::releaseFinishedActions(const FoundWindow& window) {
    for (const auto& w : x11->clientWindows())
        if (w.pid == window.pid && w.dialog) return;
    // An action's dialog may take a moment to show: younger ones stay.
    bus->releaseKept(window.frame.bus, limits.actionSettle);
}

void LinuxDesktop::bringToFront(const FoundWindow& window) {
    AtspiTree tree(*bus, limits.busTimeout);
    auto active = [&] {
        auto frame = tree.describe({window.frame}).front();
        return frame && frame->has(State::active);
    };
    if (active()) return;
    x11->activate(window.x.id);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limits.frontmostWait));
    do {
        if (active()) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(limits.frontmostPoll));
    } while (std::chrono::steady_clock::now() < until);
    throw HelperError(ErrorCode::targetNotFrontmost, "the target window did not come to the front",
                      ResultStatus::refused);
}

}  // namespace quill::linux_desktop
