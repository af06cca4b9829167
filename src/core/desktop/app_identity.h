// Who an app is. The broker may name apps of either platform (block lists,
// expected apps); this helper produces "macos" identities only.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/json.h"

namespace quill {

struct AppIdentity {
    std::string platform;  // "macos" or "windows"
    std::optional<std::string> bundleId;
    std::optional<std::string> teamId;
    std::optional<std::string> exePath;
    std::optional<std::string> publisher;
    std::optional<bool> signatureValid;
    std::optional<std::string> name;
    std::optional<std::string> path;

    // Absent fields are left out, never written as null.
    Json json() const;
    // No identity for anything but an object with platform "macos" or "windows";
    // other fields of the wrong type are ignored.
    static std::optional<AppIdentity> fromJson(const Json* value);
    // Called on a real app's identity with a wanted or blocked identity as `other`.
    bool matches(const AppIdentity& other) const;

    bool operator==(const AppIdentity&) const = default;
};

}  // namespace quill
