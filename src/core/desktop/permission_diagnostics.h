// The four macOS privacy grants the helper depends on, as the permission report
// the broker sees: fixed names, codes and settings links, so the broker can
// tell a person exactly which switch to turn on. Platform-neutral: the macOS
// desktop reads the grants and hands them here.
#pragma once

#include <optional>

#include "core/desktop/records.h"

namespace quill::PermissionDiagnostics {

// The Privacy and Security pane of the system settings; an anchor follows "?".
inline constexpr const char* securityPaneLink =
    "x-apple.systempreferences:com.apple.preference.security";

// accessibility, screen_recording, input_monitoring, post_events, in this order.
PermissionReport macOS(bool accessibility, bool screenRecording,
                       std::optional<bool> inputMonitoring, bool postEvents);

}  // namespace quill::PermissionDiagnostics
