#include "core/step_gates.h"

#include <chrono>

#include "core/wire.h"

namespace quill::StepGates {

HelperError refusal(ErrorCode code, std::string message, Json details) {
    return HelperError(code, std::move(message), ResultStatus::refused, std::move(details));
}

std::optional<HelperError> common(TimePoint startedAt, TimePoint expiresAt,
                                  const std::string& leaseId, const Lease& lease,
                                  Desktop& desktop) {
    if (!(startedAt < expiresAt))
        return refusal(ErrorCode::expired, "the step expired at " + Wire::time(expiresAt));
    auto held = lease.leaseId();
    if (!held || *held != leaseId)
        return refusal(ErrorCode::leaseRequired, "the broker does not hold this input lease");
    if (lease.interrupted())
        return refusal(ErrorCode::humanTakeover,
                       "the person took over; acquire a new lease and observe again");
    if (desktop.isScreenLocked()) return refusal(ErrorCode::screenLocked, "the screen is locked");
    if (desktop.isSecureDesktop())
        return refusal(ErrorCode::secureDesktop, "a secure desktop owns input");
    return std::nullopt;
}

Json header(ResultStatus status, const std::string& runId, const std::string& stepId,
            const std::string& idempotencyKey, TimePoint startedAt, TimePoint finishedAt) {
    auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(finishedAt - startedAt).count();
    return {{"status", wireName(status)},
            {"runId", runId},
            {"stepId", stepId},
            {"idempotencyKey", idempotencyKey},
            {"duplicate", false},
            {"startedAt", Wire::time(startedAt)},
            {"durationMs", duration < 0 ? 0 : duration}};
}

}  // namespace quill::StepGates
