#include <gtest/gtest.h>

#include "core/desktop/permission_diagnostics.h"

namespace quill {
namespace {

constexpr const char* pane = "x-apple.systempreferences:com.apple.preference.security?";

TEST(PermissionDiagnostics, AllGrantedIsReady) {
    PermissionReport report = PermissionDiagnostics::macOS(true, true, true, true);
    ASSERT_EQ(report.items.size(), 4u);
    const char* names[] = {"accessibility", "screen_recording", "input_monitoring", "post_events"};
    const char* anchors[] = {"Privacy_Accessibility", "Privacy_ScreenCapture",
                             "Privacy_ListenEvent", "Privacy_Accessibility"};
    for (std::size_t i = 0; i < 4; ++i) {
        const PermissionItem& item = report.items[i];
        EXPECT_EQ(item.name, names[i]);
        EXPECT_EQ(item.state, "granted");
        EXPECT_TRUE(item.required);
        EXPECT_EQ(item.code, std::string("permission.") + names[i] + ".granted");
        EXPECT_EQ(item.deepLink, std::string(pane) + anchors[i]);
        EXPECT_FALSE(item.detail);
    }
    EXPECT_TRUE(report.ready());
}

TEST(PermissionDiagnostics, DeniedAndUnknownGrantsAreMissing) {
    PermissionReport report = PermissionDiagnostics::macOS(true, false, std::nullopt, true);
    EXPECT_EQ(report.items[1].state, "denied");
    EXPECT_EQ(report.items[1].code, "permission.screen_recording.missing");
    EXPECT_EQ(report.items[2].state, "unknown");
    EXPECT_EQ(report.items[2].code, "permission.input_monitoring.missing");
    EXPECT_FALSE(report.ready());

    PermissionReport unknownOnly = PermissionDiagnostics::macOS(true, true, std::nullopt, true);
    EXPECT_FALSE(unknownOnly.ready());
    EXPECT_EQ(unknownOnly.state("input_monitoring"), "unknown");

    PermissionReport deniedMonitoring = PermissionDiagnostics::macOS(true, true, false, true);
    EXPECT_EQ(deniedMonitoring.items[2].state, "denied");
}

}  // namespace
}  // namespace quill
