#include "core/desktop/permission_diagnostics.h"

#include <string>

namespace quill::PermissionDiagnostics {
namespace {

// A grant that is not known is "unknown" and counts as missing: the broker
// must not assume it.
PermissionItem item(const std::string& name, std::optional<bool> grant, const std::string& pane) {
    const std::string state = !grant ? "unknown" : *grant ? "granted" : "denied";
    const std::string outcome = state == "granted" ? "granted" : "missing";
    return PermissionItem{name,
                          state,
                          true,
                          "permission." + name + "." + outcome,
                          std::string(securityPaneLink) + "?" + pane,
                          std::nullopt};
}

}  // namespace

PermissionReport macOS(bool accessibility, bool screenRecording,
                       std::optional<bool> inputMonitoring, bool postEvents) {
    return PermissionReport{{
        item("accessibility", accessibility, "Privacy_Accessibility"),
        item("screen_recording", screenRecording, "Privacy_ScreenCapture"),
        item("input_monitoring", inputMonitoring, "Privacy_ListenEvent"),
        // Posting events is granted on the Accessibility page too.
        item("post_events", postEvents, "Privacy_Accessibility"),
    }};
}

}  // namespace quill::PermissionDiagnostics
