// Who a Linux app is: an AppIdentity with platform "linux", built from what
// X11, the app's desktop file and /proc say of its process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/desktop/app_identity.h"

namespace quill::linux_desktop {

// Each source as read; an empty string counts as absent.
struct IdentitySources {
    std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID
    std::optional<std::string> desktopFileId;  // "org.gnome.Terminal", ".desktop" or not
    std::optional<std::string> wmClass;        // the class part of WM_CLASS
    std::optional<std::string> exePath;        // from executablePath()
    std::optional<std::string> name;           // the app's name, for people
};

// bundleId: the application id, else the desktop-file id without ".desktop",
// else the WM_CLASS class; exePath and name as given; never a path.
AppIdentity linuxIdentity(const IdentitySources& sources);

// The desktop file that names the app by its WM_CLASS: the first of the
// instance and the class, as given and in lower case, for which `exists`
// answers true ("geany" for "geany", "Geany"); the id without ".desktop".
// Only a file named after the class is taken: one found another way (by its
// command, say) could give a terminal an id that is not a terminal's.
std::optional<std::string> desktopFileIdFor(const std::string& wmInstance,
                                            const std::string& wmClass,
                                            const std::function<bool(const std::string&)>& exists);

// The target of a symbolic link, nothing when it cannot be read.
using LinkReader = std::function<std::optional<std::string>(const std::string& link)>;

// The target of /proc/PID/exe. The kernel adds " (deleted)" when the file was
// replaced since the process started (an upgrade); the path is kept without
// it, so a block list entry still names the program. Nothing for a pid of 0
// or less, or a target that is not an absolute path.
std::optional<std::string> executablePath(std::int32_t pid, const LinkReader& readLink);

// The LinkReader of the real file system (readlink(2)).
std::optional<std::string> readLink(const std::string& link);

}  // namespace quill::linux_desktop
