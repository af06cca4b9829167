// The apps and their windows, and finding a window again from its id.
#include "mac/mac_inventory.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

#include "core/desktop/bounded.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/log.h"

namespace quill::mac {
namespace {

// The regular activation policy: apps with a Dock icon and a menu bar.
constexpr std::int64_t regularPolicy = 0;

std::string appPath(const RunningApplication& app) {
    if (app.bundleURLPath) return *app.bundleURLPath;
    if (app.executableURLPath) return *app.executableURLPath;
    return "";
}

// What the log says of a listing that left apps out or unread, or was slow.
std::string listingLine(std::size_t apps, std::chrono::milliseconds::rep ms,
                        const std::vector<LateItem>& late, const std::vector<UnreadApp>& unread) {
    std::string line =
        "list_windows apps=" + std::to_string(apps) + " ms=" + std::to_string(ms) + " late_pids=[";
    for (std::size_t i = 0; i < late.size(); ++i)
        line += (i ? "," : "") + std::to_string(late[i].pid);
    line += "] unread=[";
    for (std::size_t i = 0; i < unread.size(); ++i) {
        const UnreadApp& entry = unread[i];
        line += (i ? "," : "") + std::to_string(entry.pid) + ":" +
                entry.app.bundleId.value_or("?") + ":" + entry.reason;
    }
    return line + "]";
}

}  // namespace

// As an unsigned 32-bit number.
std::optional<CGWindowID> MacInventory::windowNumberOf(const std::string& windowId) {
    if (windowId.empty()) return std::nullopt;
    // The first character may take more than one byte.
    std::size_t first = 1;
    while (first < windowId.size() && (static_cast<unsigned char>(windowId[first]) & 0xC0) == 0x80)
        ++first;
    const char* begin = windowId.data() + first;
    const char* end = windowId.data() + windowId.size();
    if (begin == end) return std::nullopt;
    CGWindowID number = 0;
    auto [rest, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || rest != end) return std::nullopt;
    return number;
}

MacInventory::MacInventory(MacServices& services_, const MacLimits& limits_, MacDisplays& displays_)
    : services(services_), limits(limits_), displays(displays_) {}

std::vector<RunningApplication> MacInventory::runningApps() {
    std::map<Pid, RunningApplication> byPid;
    for (auto& app : services.NSWorkspaceRunningApplications())
        byPid.insert_or_assign(app.processIdentifier, app);
    auto list =
        services.CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    if (list) {
        for (const auto& entry : *list) {
            auto owner = integerValue(entry.find("kCGWindowOwnerPID"));
            if (!owner || *owner < std::numeric_limits<Pid>::min() ||
                *owner > std::numeric_limits<Pid>::max())
                continue;
            Pid pid = static_cast<Pid>(*owner);
            if (byPid.count(pid)) continue;
            if (auto app = services.runningApplicationWithProcessIdentifier(pid))
                byPid.emplace(pid, std::move(*app));
        }
    }
    // The map is ordered by pid already.
    std::vector<RunningApplication> out;
    for (auto& [pid, app] : byPid)
        if (app.activationPolicy == regularPolicy && !app.isTerminated) out.push_back(app);
    return out;
}

AppIdentity MacInventory::identity(const RunningApplication& app) {
    std::string path = appPath(app);
    // Every app without a bundle or an executable has the empty path; caching
    // under it would hand them all the first one's bundle id and name.
    const bool cached = !path.empty();
    if (cached) {
        std::lock_guard guard(identityLock);
        if (auto found = identities.find(path); found != identities.end()) return found->second;
    }
    // The signing queries are slow, so they run without the lock; two threads
    // may compute the same identity, and the later store wins.
    AppIdentity identity;
    identity.platform = "macos";
    identity.bundleId = app.bundleIdentifier;
    identity.name = app.localizedName;
    // An app without a bundle or an executable has no path to report; an
    // unknown field is left out.
    if (!path.empty()) identity.path = path;
    identity.teamId = teamIdentifier(path);
    if (!cached) return identity;
    std::lock_guard guard(identityLock);
    identities.insert_or_assign(path, identity);
    return identity;
}

std::optional<std::string> MacInventory::teamIdentifier(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto code = services.SecStaticCodeCreateWithPath(path, kSecCSDefaultFlags);
    if (code.error != errSecSuccess || !code.value) return std::nullopt;
    auto information = services.SecCodeCopySigningInformation(code.value, kSecCSSigningInformation);
    if (information.error != errSecSuccess || !information.value ||
        !information.value->isDictionary())
        return std::nullopt;
    const Value& dictionary = *information.value;
    if (const Value* team = dictionary.find("teamid"); team && team->isString()) return team->text;
    const Value* plist = dictionary.find("info-plist");
    if (plist && plist->isDictionary() && path.starts_with("/System/")) return "Apple";
    return std::nullopt;
}

std::set<Pid> MacInventory::onScreenWindowOwners() {
    std::set<Pid> owners;
    auto list = services.CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    if (!list) return owners;
    for (const auto& entry : *list) {
        auto layer = integerValue(entry.find("kCGWindowLayer"));
        if (!layer || *layer != 0) continue;
        auto owner = integerValue(entry.find("kCGWindowOwnerPID"));
        if (!owner || *owner < std::numeric_limits<Pid>::min() ||
            *owner > std::numeric_limits<Pid>::max())
            continue;
        const Value* alpha = entry.find("kCGWindowAlpha");
        if (alpha && alpha->isNumber() && !(alpha->number > 0)) continue;
        auto bounds = AX::windowBounds(entry);
        if (!bounds || !bounds->width || !bounds->height || !(*bounds->width >= 50) ||
            !(*bounds->height >= 50))
            continue;
        owners.insert(static_cast<Pid>(*owner));
    }
    return owners;
}

std::variant<std::vector<FoundWindow>, AXReadError> MacInventory::windowRead(
    const RunningApplication& app) {
    MacServices& ax = services;
    Element application = ax.AXUIElementCreateApplication(app.processIdentifier);
    ax.AXUIElementSetMessagingTimeout(application,
                                      static_cast<float>(limits.windowMessagingTimeout));
    static const std::vector<std::string> appAttributes{"AXWindows", "AXFocusedWindow"};
    auto appReads = AX::readMany(ax, application, appAttributes, limits.batchedReads);
    if (appReads[0].error != kAXErrorSuccess) return AXReadError{appReads[0].error};
    const std::vector<Element> windows = AX::elementsOf(appReads[0]);
    auto focusedWindow = AX::elementOf(appReads[1]);
    auto front = ax.NSWorkspaceFrontmostApplication();
    bool frontmost = front && front->processIdentifier == app.processIdentifier;
    AppIdentity owner = identity(app);
    std::vector<Display> screens = displays.active();

    std::vector<FoundWindow> out;
    static const std::vector<std::string> windowAttributes{"AXPosition", "AXSize", "AXSubrole",
                                                           "AXTitle", "AXMinimized"};
    for (const Element& window : windows) {
        auto number = AX::windowNumber(ax, window);
        if (!number) continue;
        auto reads = AX::readMany(ax, window, windowAttributes, limits.batchedReads);
        CGPoint origin = AX::pointOf(reads[0]).value_or(CGPoint{});
        CGSize extent = AX::sizeOf(reads[1]).value_or(CGSize{});
        WindowInfo info;
        info.windowId = "w" + std::to_string(*number);
        info.pid = app.processIdentifier;
        info.app = owner;
        info.frame = Rect{origin.x, origin.y, extent.width, extent.height};
        const Display* home = nullptr;
        Point centre = info.frame.center();
        for (const auto& display : screens)
            if (display.frame.contains(centre)) {
                home = &display;
                break;
            }
        if (home == nullptr)
            for (const auto& display : screens)
                if (display.primary) {
                    home = &display;
                    break;
                }
        info.displayId = home ? home->id : "";
        info.scale = home ? home->scale : 1.0;
        auto subrole = AX::stringOf(reads[2]);
        info.kind = subrole && (*subrole == "AXDialog" || *subrole == "AXSystemDialog") ? "dialog"
                                                                                        : "window";
        info.title = AX::stringOf(reads[3]).value_or("");
        info.minimized = AX::boolOf(reads[4]).value_or(false);
        info.focused = frontmost && focusedWindow && *focusedWindow == window;
        out.push_back(FoundWindow{window, std::move(info)});
    }
    return out;
}

WindowListing MacInventory::windowListing(std::optional<std::int32_t> pid,
                                          const std::shared_ptr<const void>& keepAlive) {
    std::vector<RunningApplication> apps = runningApps();
    if (pid)
        std::erase_if(apps,
                      [&](const RunningApplication& app) { return app.processIdentifier != *pid; });
    using Read = std::pair<Pid, std::variant<std::vector<FoundWindow>, AXReadError>>;
    const auto start = std::chrono::steady_clock::now();
    // Reads that outlive the deadline hold keepAlive, and so this inventory,
    // until they end.
    BoundedResult<Read> reads = boundedMap<RunningApplication, Read>(
        apps, [](const RunningApplication& app) { return app.processIdentifier; },
        limits.listingDeadline,
        [this, keepAlive](const RunningApplication& app) {
            return Read{app.processIdentifier, windowRead(app)};
        });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();

    std::set<Pid> owners = onScreenWindowOwners();
    std::map<Pid, const RunningApplication*> byPid;
    for (const auto& app : apps) byPid[app.processIdentifier] = &app;

    WindowListing listing;
    for (auto& [appPid, result] : reads.values) {
        if (auto* found = std::get_if<std::vector<FoundWindow>>(&result)) {
            bool anyShown = false;
            for (auto& window : *found) {
                anyShown = anyShown || !window.info.minimized;
                listing.windows.push_back(std::move(window.info));
            }
            if (owners.count(appPid) && !anyShown)
                listing.unread.push_back(
                    UnreadApp{appPid, identity(*byPid.at(appPid)), "no_ax_windows"});
        } else if (owners.count(appPid)) {
            listing.unread.push_back(
                UnreadApp{appPid, identity(*byPid.at(appPid)),
                          "ax_error_" + std::to_string(std::get<AXReadError>(result).code)});
        }
    }
    for (const auto& late : reads.late)
        if (owners.count(late.pid) && byPid.count(late.pid))
            listing.unread.push_back(UnreadApp{late.pid, identity(*byPid.at(late.pid)), "late"});

    if (!listing.unread.empty() || !reads.late.empty() || ms > 2000)
        log(listingLine(apps.size(), ms, reads.late, listing.unread));
    return listing;
}

std::vector<AppInfo> MacInventory::apps() {
    auto front = services.NSWorkspaceFrontmostApplication();
    std::vector<AppInfo> out;
    for (const auto& app : runningApps()) {
        bool frontmost = front && front->processIdentifier == app.processIdentifier;
        out.push_back(AppInfo{app.processIdentifier, identity(app), frontmost});
    }
    return out;
}

FoundWindow MacInventory::findWindow(const std::string& windowId) {
    if (!services.AXIsProcessTrusted())
        throw HelperError(ErrorCode::permissionMissing, "Accessibility is not granted",
                          ResultStatus::refused, {{"permission", "accessibility"}});
    auto pick = [&](const RunningApplication& app) -> std::optional<FoundWindow> {
        auto read = windowRead(app);
        if (auto* found = std::get_if<std::vector<FoundWindow>>(&read))
            for (auto& window : *found)
                if (window.info.windowId == windowId) return std::move(window);
        return std::nullopt;
    };
    // Window 0 is the null window: it names no window, and the window server
    // refuses to list "that window only" relative to it.
    if (auto number = windowNumberOf(windowId); number && *number != kCGNullWindowID) {
        auto list =
            services.CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, *number);
        if (list && !list->empty()) {
            auto owner = integerValue(list->front().find("kCGWindowOwnerPID"));
            if (owner && *owner >= std::numeric_limits<Pid>::min() &&
                *owner <= std::numeric_limits<Pid>::max())
                if (auto app =
                        services.runningApplicationWithProcessIdentifier(static_cast<Pid>(*owner)))
                    if (auto found = pick(*app)) return std::move(*found);
        }
    }
    for (const auto& app : runningApps())
        if (auto found = pick(app)) return std::move(*found);
    throw HelperError(ErrorCode::windowNotFound, "no window " + windowId, ResultStatus::refused);
}

bool MacInventory::isSystemCalculator(const WindowInfo& window) {
    constexpr const char* calculator = "com.apple.calculator";
    if (window.app.bundleId != calculator) return false;
    auto app = services.runningApplicationWithProcessIdentifier(window.pid);
    if (!app || app->bundleIdentifier != calculator || !app->bundleURLPath) return false;
    if (services.URLByResolvingSymlinksInPath(*app->bundleURLPath) !=
        "/System/Applications/Calculator.app")
        return false;
    auto code = services.SecCodeCopyGuestWithAttributes(window.pid, kSecCSDefaultFlags);
    if (code.error != errSecSuccess || !code.value) return false;
    auto requirement = services.SecRequirementCreateWithString(
        "anchor apple and identifier \"com.apple.calculator\"", kSecCSDefaultFlags);
    if (requirement.error != errSecSuccess || !requirement.value) return false;
    return services.SecCodeCheckValidity(code.value, kSecCSDefaultFlags, requirement.value) ==
           errSecSuccess;
}

}  // namespace quill::mac
