#include "core/desktop/helper_error.h"

#include <utility>

#include "core/desktop/enum_names.h"

namespace quill {

std::string_view wireName(ErrorCode code) {
    switch (code) {
        case ErrorCode::badRequest:
            return "bad_request";
        case ErrorCode::unknownOp:
            return "unknown_op";
        case ErrorCode::protocolMismatch:
            return "protocol_mismatch";
        case ErrorCode::permissionMissing:
            return "permission_missing";
        case ErrorCode::windowNotFound:
            return "window_not_found";
        case ErrorCode::elementNotFound:
            return "element_not_found";
        case ErrorCode::staleObservation:
            return "stale_observation";
        case ErrorCode::expired:
            return "expired";
        case ErrorCode::leaseRequired:
            return "lease_required";
        case ErrorCode::humanTakeover:
            return "human_takeover";
        case ErrorCode::screenLocked:
            return "screen_locked";
        case ErrorCode::secureDesktop:
            return "secure_desktop";
        case ErrorCode::notInjectable:
            return "not_injectable";
        case ErrorCode::secureField:
            return "secure_field";
        case ErrorCode::commitNotCleared:
            return "commit_not_cleared";
        case ErrorCode::appBlocked:
            return "app_blocked";
        case ErrorCode::targetMismatch:
            return "target_mismatch";
        case ErrorCode::targetNotFrontmost:
            return "target_not_frontmost";
        case ErrorCode::actionUnsupported:
            return "action_unsupported";
        case ErrorCode::actionFailed:
            return "action_failed";
        case ErrorCode::captureFailed:
            return "capture_failed";
        case ErrorCode::internal:
            return "internal";
        case ErrorCode::focusMoved:
            return "focus_moved";
        case ErrorCode::targetMoved:
            return "target_moved";
    }
    return {};
}

std::string_view wireName(ResultStatus status) {
    switch (status) {
        case ResultStatus::executed:
            return "executed";
        case ResultStatus::refused:
            return "refused";
        case ResultStatus::failed:
            return "failed";
        case ResultStatus::interrupted:
            return "interrupted";
        case ResultStatus::uncertain:
            return "uncertain";
    }
    return {};
}

std::optional<ErrorCode> errorCodeFromWire(std::string_view name) {
    return enumFromWire<ErrorCode>(name);
}

std::optional<ResultStatus> resultStatusFromWire(std::string_view name) {
    return enumFromWire<ResultStatus>(name);
}

HelperError::HelperError(ErrorCode code, std::string message, ResultStatus status, Json details)
    : code_(code),
      message_(std::move(message)),
      details_(details.is_object() ? std::move(details) : Json::object()),
      status_(status),
      whatText(description()) {}

HelperError HelperError::fromCurrentException(ResultStatus statusOfOthers, ErrorCode codeOfOthers) {
    try {
        throw;
    } catch (const HelperError& error) {
        return error;
    } catch (const std::exception& error) {
        return HelperError(codeOfOthers, error.what(), statusOfOthers);
    } catch (...) {
        return HelperError(codeOfOthers, "unexpected failure", statusOfOthers);
    }
}

Json HelperError::json() const {
    Json out = {{"code", wireName(code_)}, {"message", message_}};
    if (!details_.empty()) out["details"] = details_;
    return out;
}

std::string HelperError::description() const {
    return std::string(wireName(code_)) + ": " + message_;
}

}  // namespace quill
