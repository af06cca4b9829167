#include "core/helper_error.h"

#include <array>
#include <utility>

namespace quill {
namespace {

constexpr std::array<std::pair<ErrorCode, std::string_view>, 22> errorCodeNames{{
    {ErrorCode::badRequest, "bad_request"},
    {ErrorCode::unknownOp, "unknown_op"},
    {ErrorCode::protocolMismatch, "protocol_mismatch"},
    {ErrorCode::permissionMissing, "permission_missing"},
    {ErrorCode::windowNotFound, "window_not_found"},
    {ErrorCode::elementNotFound, "element_not_found"},
    {ErrorCode::staleObservation, "stale_observation"},
    {ErrorCode::expired, "expired"},
    {ErrorCode::leaseRequired, "lease_required"},
    {ErrorCode::humanTakeover, "human_takeover"},
    {ErrorCode::screenLocked, "screen_locked"},
    {ErrorCode::secureDesktop, "secure_desktop"},
    {ErrorCode::notInjectable, "not_injectable"},
    {ErrorCode::secureField, "secure_field"},
    {ErrorCode::commitNotCleared, "commit_not_cleared"},
    {ErrorCode::appBlocked, "app_blocked"},
    {ErrorCode::targetMismatch, "target_mismatch"},
    {ErrorCode::targetNotFrontmost, "target_not_frontmost"},
    {ErrorCode::actionUnsupported, "action_unsupported"},
    {ErrorCode::actionFailed, "action_failed"},
    {ErrorCode::captureFailed, "capture_failed"},
    {ErrorCode::internal, "internal"},
}};

constexpr std::array<std::pair<ResultStatus, std::string_view>, 5> statusNames{{
    {ResultStatus::executed, "executed"},
    {ResultStatus::refused, "refused"},
    {ResultStatus::failed, "failed"},
    {ResultStatus::interrupted, "interrupted"},
    {ResultStatus::uncertain, "uncertain"},
}};

}  // namespace

std::string_view wireName(ErrorCode code) {
    for (const auto& [c, name] : errorCodeNames)
        if (c == code) return name;
    return "internal";
}

std::string_view wireName(ResultStatus status) {
    for (const auto& [s, name] : statusNames)
        if (s == status) return name;
    return "uncertain";
}

std::optional<ErrorCode> errorCodeFromWire(std::string_view name) {
    for (const auto& [c, n] : errorCodeNames)
        if (n == name) return c;
    return std::nullopt;
}

std::optional<ResultStatus> resultStatusFromWire(std::string_view name) {
    for (const auto& [s, n] : statusNames)
        if (n == name) return s;
    return std::nullopt;
}

HelperError::HelperError(ErrorCode code_, std::string message_, ResultStatus status_, Json details_)
    : code(code_),
      message(std::move(message_)),
      details(details_.is_object() ? std::move(details_) : Json::object()),
      status(status_),
      whatText(description()) {}

Json HelperError::json() const {
    Json out = {{"code", wireName(code)}, {"message", message}};
    if (!details.empty()) out["details"] = details;
    return out;
}

std::string HelperError::description() const {
    return std::string(wireName(code)) + ": " + message;
}

}  // namespace quill
