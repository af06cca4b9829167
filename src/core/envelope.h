// Work envelopes: what a desktop-changing step carries besides its action
// (who runs it, under which lease, until when, against which observation, and
// which commit kinds a person cleared).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/action_kind.h"
#include "core/desktop/action.h"
#include "core/desktop/app_identity.h"
#include "core/desktop/json.h"
#include "core/wire.h"

namespace quill {

// The target a step was judged on by someone who saw it (the person who
// cleared it): the step runs only while its element still has this role and
// name.
struct ExpectedTarget {
    std::string role;
    std::string name;
};

struct WorkEnvelope {
    std::string runId;
    std::string stepId;
    std::string idempotencyKey;
    std::string leaseId;
    std::string windowId;
    std::optional<AppIdentity> app;
    std::string observationVersion;
    TimePoint expiresAt;
    std::set<ActionKind> clearedKinds;
    std::optional<std::string> policyVersion;
    std::optional<ExpectedTarget> expect;

    // The epoch digits of observationVersion, or -1 when missing or too large.
    std::int64_t observationEpoch() const;
};

// The longest an act's after-state may wait for its window to settle, in seconds.
inline constexpr double maxActSettle = 10;
struct ActRequest {
    WorkEnvelope envelope;
    Action action;
    double settle = 0;  // seconds the after-state may wait for the window to settle
};

struct OpenAppRequest {
    std::string runId;
    std::string stepId;
    std::string idempotencyKey;
    std::string leaseId;
    std::string bundleId;
    TimePoint expiresAt;
    std::set<ActionKind> clearedKinds;
};

// What an app id of open_app looks like on the desktop served: a macOS
// bundle id, or a Linux desktop-file id, which may be one word ("geany").
enum class AppIdForm { bundleId, desktopFileId };

// These throw HelperError bad_request with the protocol's exact messages.
ActRequest parseAct(const Json& args);
OpenAppRequest parseOpenApp(const Json& args, AppIdForm form = AppIdForm::bundleId);
std::set<ActionKind> parseKinds(const Json* value);

// ^o[0-9]+-[0-9a-f]{16}$
bool matchesVersionPattern(std::string_view text);
// ^[A-Za-z0-9][A-Za-z0-9-]*(\.[A-Za-z0-9-]+)+$
bool matchesBundleIdPattern(std::string_view text);
// ^[A-Za-z0-9][A-Za-z0-9_+-]*(\.[A-Za-z0-9_+-]+)*$
bool matchesDesktopFileIdPattern(std::string_view text);

// observationEpoch for any version text.
std::int64_t observationEpoch(std::string_view observationVersion);

}  // namespace quill
