#include "linux/window_inventory.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include <gio/gdesktopappinfo.h>

#include "core/desktop/helper_error.h"
#include "core/desktop/log.h"
#include "linux/atspi_roles.h"
#include "linux/linux_identity.h"

namespace quill::linux_desktop {
namespace {

// Why a window of an app that did not answer in time cannot be read.
constexpr const char* notAnswering = "app_not_responding";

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

WindowInventory::WindowInventory(X11Session* x11_, AtspiBus* bus_, double busTimeout_)
    : x11(x11_), bus(bus_), busTimeout(busTimeout_) {}

std::optional<unsigned long> WindowInventory::windowNumberOf(const std::string& windowId) {
    if (windowId.size() < 2 || windowId[0] != 'w') return std::nullopt;
    unsigned long number = 0;
    auto [rest, error] =
        std::from_chars(windowId.data() + 1, windowId.data() + windowId.size(), number);
    if (error != std::errc() || rest != windowId.data() + windowId.size()) return std::nullopt;
    return number;
}

std::optional<WindowInventory::DesktopFile> WindowInventory::desktopFileOf(
    const X11Window& window) {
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

AppIdentity WindowInventory::identityOf(const X11Window& window, const std::string& appName) {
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

std::vector<std::pair<ObjectRef, std::int32_t>> WindowInventory::appRoots(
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

std::map<std::int32_t, std::string> WindowInventory::accessibleNames(
    const std::set<std::int32_t>& pids) {
    std::map<std::int32_t, std::string> out;
    if (!bus || pids.empty()) return out;
    AtspiTree tree(*bus, busTimeout);
    const auto roots = appRoots(tree, pids);
    std::vector<ObjectRef> wanted;
    for (const auto& r : roots) wanted.push_back(r.first);
    auto described = tree.describe(wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (described[i] && !described[i]->name.empty()) out[roots[i].second] = described[i]->name;
    return out;
}

WindowInventory::Listing WindowInventory::list(std::optional<std::int32_t> pid) {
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

std::map<std::int32_t, WindowInventory::BusApp> WindowInventory::busApps(
    const std::set<std::int32_t>& pids) {
    std::map<std::int32_t, BusApp> byPid;
    if (!bus || pids.empty()) return byPid;
    AtspiTree tree(*bus, busTimeout);
    const auto roots = appRoots(tree, pids);
    std::vector<ObjectRef> ours;
    for (const auto& r : roots) ours.push_back(r.first);
    auto described = tree.describe(ours);
    Faults topFaults;
    auto tops = tree.children(ours, &topFaults);
    std::vector<ObjectRef> frameRefs;
    std::vector<std::int32_t> frameOwner;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::int32_t owner = roots[i].second;
        BusApp& app = byPid[owner];
        app.root = ours[i];
        if (described[i]) app.name = described[i]->name;
        if (topFaults[i] == OmitReason::timeout) app.silent = true;
        for (const auto& f : tops[i].value_or(std::vector<ObjectRef>{})) {
            frameRefs.push_back(f);
            frameOwner.push_back(owner);
        }
    }
    addTopLevels(tree, frameRefs, frameOwner, byPid);
    return byPid;
}

void WindowInventory::addTopLevels(AtspiTree& tree, const std::vector<ObjectRef>& frameRefs,
                                   const std::vector<std::int32_t>& frameOwner,
                                   std::map<std::int32_t, BusApp>& byPid) {
    Faults faults;
    auto frames = tree.describe(frameRefs, &faults);
    auto extents = tree.extents(frameRefs, 0);
    for (std::size_t i = 0; i < frameRefs.size(); ++i) {
        if (faults[i] == OmitReason::timeout) byPid[frameOwner[i]].silent = true;
        if (!frames[i] || !isTopLevel(frames[i]->role)) continue;
        BusApp& app = byPid[frameOwner[i]];
        app.frames.push_back(frameCandidate(frameRefs[i], *frames[i], extents[i], frameOwner[i]));
        app.frameRefs.push_back(frameRefs[i]);
    }
}

void WindowInventory::listApp(std::int32_t owner, const BusApp& app,
                              const std::vector<const X11Window*>& windows,
                              std::optional<unsigned long> active,
                              const std::vector<Display>& screens, Listing& out) {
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

FoundWindow WindowInventory::foundWindow(const X11Window& w, std::int32_t owner, const BusApp& app,
                                         const WindowMatch& match,
                                         std::optional<unsigned long> active,
                                         const std::vector<Display>& screens) {
    FoundWindow found;
    found.x = w;
    found.pid = owner;
    if (!match.frameKey) {
        found.unreadable = match.reason.empty() ? "no_atspi_frame" : match.reason;
        if (app.silent && found.unreadable == "no_atspi_frame") found.unreadable = notAnswering;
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

std::vector<AppInfo> WindowInventory::apps() {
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

FoundWindow WindowInventory::find(const std::string& windowId) {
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
        if (found.unreadable == notAnswering)
            throw HelperError(ErrorCode::actionFailed,
                              "the app did not answer its accessibility calls",
                              ResultStatus::failed, {{"reason", notAnswering}});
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

}  // namespace quill::linux_desktop
