// The permission checks and requests, the session dictionary and secure
// keyboard entry (CoreGraphics, Carbon), one call each.
#include <optional>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {

bool SystemMacServices::CGPreflightScreenCaptureAccess() {
    return ::CGPreflightScreenCaptureAccess();
}

bool SystemMacServices::CGRequestScreenCaptureAccess() {
    return ::CGRequestScreenCaptureAccess();
}

bool SystemMacServices::CGPreflightListenEventAccess() {
    return ::CGPreflightListenEventAccess();
}

bool SystemMacServices::CGRequestListenEventAccess() {
    return ::CGRequestListenEventAccess();
}

bool SystemMacServices::CGPreflightPostEventAccess() {
    return ::CGPreflightPostEventAccess();
}

bool SystemMacServices::CGRequestPostEventAccess() {
    return ::CGRequestPostEventAccess();
}

std::optional<Value> SystemMacServices::CGSessionCopyCurrentDictionary() {
    CFHandle session = CFHandle::adopt(::CGSessionCopyCurrentDictionary());
    if (!session) return std::nullopt;
    return cfObjects().value(session.get());
}

bool SystemMacServices::IsSecureEventInputEnabled() {
    return ::IsSecureEventInputEnabled();
}

}  // namespace quill::mac
