// The one error type of the helper: what went wrong (code, message, details)
// and what happened to the requested work (status).
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/desktop/json.h"

namespace quill {

enum class ErrorCode {
    badRequest,
    unknownOp,
    protocolMismatch,
    permissionMissing,
    windowNotFound,
    elementNotFound,
    staleObservation,
    expired,
    leaseRequired,
    humanTakeover,
    screenLocked,
    secureDesktop,
    notInjectable,
    secureField,
    commitNotCleared,
    appBlocked,
    targetMismatch,
    targetNotFrontmost,
    actionUnsupported,
    actionFailed,
    captureFailed,
    internal,
    focusMoved,
    targetMoved,
};

enum class ResultStatus { executed, refused, failed, interrupted, uncertain };

std::string_view wireName(ErrorCode code);
std::string_view wireName(ResultStatus status);
std::optional<ErrorCode> errorCodeFromWire(std::string_view name);
std::optional<ResultStatus> resultStatusFromWire(std::string_view name);

class HelperError : public std::exception {
  public:
    HelperError(ErrorCode code, std::string message, ResultStatus status,
                Json details = Json::object());

    // The usual error of parsers and argument readers.
    static HelperError badRequest(std::string message) {
        return HelperError(ErrorCode::badRequest, std::move(message), ResultStatus::refused);
    }
    // The exception in flight, inside a catch block: itself when it is a
    // HelperError, else `codeOfOthers` with its description ("unexpected
    // failure" when it has none) and `statusOfOthers`.
    static HelperError fromCurrentException(ResultStatus statusOfOthers,
                                            ErrorCode codeOfOthers = ErrorCode::internal);

    // Read-only: what() is fixed at construction.
    ErrorCode code() const { return code_; }
    const std::string& message() const { return message_; }
    const Json& details() const { return details_; }  // always an object
    ResultStatus status() const { return status_; }

    // {"code", "message", "details" only when it holds a key}; status is never written.
    Json json() const;
    // "bad_request: id must be a string of 1-64 characters"
    std::string description() const;
    const char* what() const noexcept override { return whatText.c_str(); }

  private:
    ErrorCode code_;
    std::string message_;
    Json details_;
    ResultStatus status_;
    std::string whatText;
};

}  // namespace quill
