#include "core/desktop/app_identity.h"

#include <algorithm>

#include "core/desktop/args.h"
#include "core/desktop/text.h"

namespace quill {
namespace {

std::optional<std::string> stringField(const Json& object, std::string_view key) {
    return Args::asString(Args::member(object, key));
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

Json AppIdentity::json() const {
    Json out = {{"platform", platform}};
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) out[key] = *value;
    };
    put("bundleId", bundleId);
    put("teamId", teamId);
    put("exePath", exePath);
    put("publisher", publisher);
    if (signatureValid) out["signatureValid"] = *signatureValid;
    put("name", name);
    put("path", path);
    return out;
}

std::optional<AppIdentity> AppIdentity::fromJson(const Json* value) {
    if (value == nullptr || !value->is_object() || value->empty()) return std::nullopt;
    auto platform = stringField(*value, "platform");
    if (!platform || (*platform != "macos" && *platform != "windows" && *platform != "linux"))
        return std::nullopt;
    AppIdentity identity;
    identity.platform = *platform;
    identity.bundleId = stringField(*value, "bundleId");
    identity.teamId = stringField(*value, "teamId");
    identity.exePath = stringField(*value, "exePath");
    identity.publisher = stringField(*value, "publisher");
    identity.signatureValid = Args::asBool(Args::member(*value, "signatureValid"));
    identity.name = stringField(*value, "name");
    identity.path = stringField(*value, "path");
    return identity;
}

bool AppIdentity::matches(const AppIdentity& other) const {
    if (platform != other.platform) return false;
    if (platform == "macos") return bundleId && other.bundleId && *bundleId == *other.bundleId;
    if (platform == "linux")
        return (bundleId && other.bundleId && equalIgnoringAsciiCase(*bundleId, *other.bundleId)) ||
               (exePath && other.exePath && *exePath == *other.exePath);
    if (other.exePath) {
        if (!exePath || !equalIgnoringCase(*exePath, *other.exePath)) return false;
        if (other.publisher) return publisher && *publisher == *other.publisher;
        return true;
    }
    return publisher && other.publisher && *publisher == *other.publisher;
}

}  // namespace quill
