// Who an app is. The broker may name apps of any platform (block lists,
// expected apps); this helper produces "macos" and "linux" identities.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/json.h"

namespace quill {

struct AppIdentity {
    std::string platform;  // "macos", "windows" or "linux"
    std::optional<std::string> bundleId;
    std::optional<std::string> teamId;
    std::optional<std::string> exePath;
    std::optional<std::string> publisher;
    std::optional<bool> signatureValid;
    std::optional<std::string> name;
    std::optional<std::string> path;

    // Absent fields are left out, never written as null.
    Json json() const;
    // No identity for anything but an object with platform "macos", "windows"
    // or "linux"; other fields of the wrong type are ignored.
    static std::optional<AppIdentity> fromJson(const Json* value);
    // Called on a real app's identity with a wanted or blocked identity as
    // `other`; never across platforms.
    //  - macos: the bundle ids are equal, case and all;
    //  - windows: the exe paths are equal ignoring case (and the publishers
    //    too, when `other` names one), or without an exe path in `other`,
    //    the publishers are equal;
    //  - linux: the bundle ids are equal ignoring ASCII case (app ids and
    //    WM_CLASS are written in varying case: "XTerm", "xterm"), or `other`
    //    names an exe path equal to the app's, case and all, as Linux paths
    //    are.
    bool matches(const AppIdentity& other) const;

    bool operator==(const AppIdentity&) const = default;
};

}  // namespace quill
