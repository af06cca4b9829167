// What act and open_app share: the first gates of a guarded step and the
// result header. The gates run in this order, and the first that fails
// answers.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/clock.h"
#include "core/desktop/desktop.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/lease.h"

namespace quill::StepGates {

// Expiry, the lease, a person's takeover, the screen lock and a secure
// desktop; the refusal of the first that fails, or nothing.
std::optional<HelperError> common(TimePoint startedAt, TimePoint expiresAt,
                                  const std::string& leaseId, const Lease& lease, Desktop& desktop);

HelperError refusal(ErrorCode code, std::string message, Json details = Json::object());

// The keys every step result starts with.
Json header(ResultStatus status, const std::string& runId, const std::string& stepId,
            const std::string& idempotencyKey, TimePoint startedAt, TimePoint finishedAt);

}  // namespace quill::StepGates
