#include "linux/linux_app_launcher.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/desktop/text.h"
#include "linux/linux_identity.h"

namespace quill::linux_desktop {
namespace {

// The desktop file of an id, with or without ".desktop".
GDesktopAppInfo* desktopFile(const std::string& id) {
    std::string name = id;
    if (!name.ends_with(".desktop")) name += ".desktop";
    return g_desktop_app_info_new(name.c_str());
}

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<GPid*>(data) = pid;
}

// Launches with /dev/null for the app's standard input, output and error. The
// helper's are the broker's pipes: an app reading its input would take request
// lines, and one printing would write into the protocol stream or, unprefixed,
// into the log. Not a pipe read into the log either: the app may outlive the
// helper, and its next message would then end it with SIGPIPE.
gboolean launchWithoutOurStdio(GDesktopAppInfo* info, GAppLaunchContext* context, GPid* pid,
                               GError** error) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(errno),
                            "cannot open /dev/null");
        return FALSE;
    }
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info, nullptr, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr, rememberPid, pid, null, null,
        null, error);
    close(null);
    return launched;
}

}  // namespace

LinuxAppLauncher::LinuxAppLauncher(X11Session* x11_, WindowInventory& inventory_,
                                   std::shared_ptr<WaitClock> clock_)
    : x11(x11_), inventory(&inventory_), clock(std::move(clock_)) {}

AppLauncher LinuxAppLauncher::operations() const {
    AppLauncher launcher;
    launcher.installed = [](const std::string& id) {
        GDesktopAppInfo* info = desktopFile(id);
        if (info) g_object_unref(info);
        return info != nullptr;
    };
    // The process of a running app with this id: the one that owns the
    // active window, else the first listed.
    auto runningPid = [known = inventory](const std::string& id) -> std::optional<std::int32_t> {
        const std::string wanted = lowerCase(id);
        std::optional<std::int32_t> found;
        for (const auto& app : known->apps())
            if (app.app.bundleId && lowerCase(*app.app.bundleId) == wanted &&
                (!found || app.frontmost))
                found = app.pid;
        return found;
    };
    launcher.running = [runningPid](const std::string& id) { return runningPid(id).has_value(); };
    launcher.launch = [runningPid](const std::string& id, AppLauncher::Completion completion) {
        // A running app is brought forward, as macOS does, rather than
        // started a second time.
        if (auto pid = runningPid(id)) {
            completion(*pid);
            return;
        }
        GDesktopAppInfo* info = desktopFile(id);
        if (!info) {
            completion(HelperError(ErrorCode::actionFailed,
                                   "no app with that bundle id is installed",
                                   ResultStatus::failed));
            return;
        }
        GAppLaunchContext* context = g_app_launch_context_new();
        GPid pid = 0;
        GError* error = nullptr;
        const gboolean launched = launchWithoutOurStdio(info, context, &pid, &error);
        g_object_unref(context);
        g_object_unref(info);
        if (!launched || pid <= 0) {
            std::string why = error && error->message ? error->message : "no process";
            if (error) g_error_free(error);
            completion(HelperError(ErrorCode::actionFailed, "the app did not start: " + why,
                                   ResultStatus::failed));
            return;
        }
        // GLib spawns through an intermediate child, so the app is not ours to reap.
        completion(static_cast<std::int32_t>(pid));
    };
    launcher.activate = [session = x11](std::int32_t pid) {
        if (!session) return;
        for (const auto& w : session->clientWindows())
            if (w.pid == pid) {
                session->activate(w.id);
                return;
            }
    };
    // A window counts once it can be read: a fresh one is on screen a moment
    // before the app shows it on the accessibility bus.
    launcher.windows = [known = inventory](std::int32_t pid) {
        std::vector<WindowInfo> readable;
        for (auto& found : known->list(pid).windows)
            if (found.unreadable.empty()) readable.push_back(std::move(found.info));
        return readable;
    };
    launcher.identity = [session = x11, known = inventory](std::int32_t pid) {
        if (session)
            for (const auto& w : session->clientWindows())
                if (w.pid == pid) return known->identityOf(w, known->accessibleNames({pid})[pid]);
        IdentitySources sources;
        sources.exePath = executablePath(pid, readLink);
        return linuxIdentity(sources);
    };
    launcher.sleep = [clock = clock](double seconds) { clock->sleep(std::max(0.0, seconds)); };
    return launcher;
}

}  // namespace quill::linux_desktop
