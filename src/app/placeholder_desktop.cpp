#include "placeholder_desktop.h"

#include "core/permission_diagnostics.h"

namespace quill {
namespace {

HelperError noWindow(const std::string& windowId) {
    return HelperError(ErrorCode::windowNotFound, "no window " + windowId, ResultStatus::refused);
}

}  // namespace

HelperInfo PlaceholderDesktop::info() const {
    return HelperInfo{QH_VERSION, QH_OS, QH_OS_VERSION, QH_ARCH};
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
