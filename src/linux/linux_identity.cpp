#include "linux/linux_identity.h"

#include <unistd.h>

#include <string_view>
#include <utility>

namespace quill::linux_desktop {
namespace {

std::optional<std::string> present(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> withoutSuffix(std::optional<std::string> value,
                                         std::string_view suffix) {
    if (value && value->size() > suffix.size() && value->ends_with(suffix))
        value->resize(value->size() - suffix.size());
    return value;
}

}  // namespace

AppIdentity linuxIdentity(const IdentitySources& sources) {
    AppIdentity identity;
    identity.platform = "linux";
    // The application id is what the app calls itself; a desktop file can be
    // renamed by a packager and WM_CLASS is often just the program's name.
    identity.bundleId = present(sources.applicationId);
    if (!identity.bundleId)
        identity.bundleId = withoutSuffix(present(sources.desktopFileId), ".desktop");
    if (!identity.bundleId) identity.bundleId = present(sources.wmClass);
    identity.exePath = present(sources.exePath);
    identity.name = present(sources.name);
    return identity;
}

std::optional<std::string> desktopFileIdFor(const std::string& wmInstance,
                                            const std::string& wmClass,
                                            const std::function<bool(const std::string&)>& exists) {
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    for (const std::string& id : {wmInstance, lower(wmInstance), wmClass, lower(wmClass)}) {
        // A name with a slash would be a path, not an id.
        if (id.empty() || id.find('/') != std::string::npos) continue;
        if (exists(id)) return id;
    }
    return std::nullopt;
}

std::optional<std::string> executablePath(std::int32_t pid, const LinkReader& readLink) {
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> target = readLink("/proc/" + std::to_string(pid) + "/exe");
    if (!target || !target->starts_with('/')) return std::nullopt;
    return withoutSuffix(std::move(target), " (deleted)");
}

std::optional<std::string> readLink(const std::string& link) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // A target as long as the buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

}  // namespace quill::linux_desktop
