#include "placeholder_desktop.h"

#include <algorithm>
#include <cctype>

#include <sys/utsname.h>

#include "core/desktop/permission_diagnostics.h"

namespace quill {
namespace {

HelperError noWindow(const std::string& windowId) {
    return HelperError(ErrorCode::windowNotFound, "no window " + windowId, ResultStatus::refused);
}

}  // namespace

// The running system's name, release and machine, read once: the build
// machine's values would be wrong on every other machine.
PlaceholderDesktop::PlaceholderDesktop() : info_{QH_VERSION, "unknown", "unknown", "unknown"} {
    struct utsname system {};
    if (uname(&system) != 0) return;
    std::string os = system.sysname;
    std::transform(os.begin(), os.end(), os.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    info_.os = os == "darwin" ? "macos" : os;
    info_.osVersion = system.release;
    info_.arch = system.machine;
}

PermissionReport PlaceholderDesktop::permissions() {
    return PermissionDiagnostics::macOS(true, true, true, true);
}

PermissionReport PlaceholderDesktop::requestPermission(const std::string& name) {
    PermissionReport report = permissions();
    if (!report.state(name)) throw HelperError::badRequest("no permission named " + name);
    return report;
}

RawSnapshot PlaceholderDesktop::snapshot(const std::string& windowId, int, int) {
    throw noWindow(windowId);
}

Screenshot PlaceholderDesktop::screenshot(const std::string& windowId, int) {
    throw noWindow(windowId);
}

PerformOutcome PlaceholderDesktop::perform(const Action&, const ActContext&) {
    throw HelperError(ErrorCode::actionUnsupported, "this desktop has no windows to act in",
                      ResultStatus::refused);
}

}  // namespace quill
