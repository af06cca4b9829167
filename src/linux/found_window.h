// A window as the Linux desktop found it: the X client, and the app's
// accessible frame it was matched to.
#pragma once

#include <cstdint>
#include <string>

#include "core/desktop/records.h"
#include "linux/atspi_tree.h"
#include "linux/x11_session.h"

namespace quill::linux_desktop {

struct FoundWindow {
    X11Window x;
    ObjectRef frame;  // none when unreadable
    std::int32_t pid = 0;
    WindowInfo info;
    std::string unreadable;  // why its frame is unknown ("no_atspi_frame", "ambiguous")
};

}  // namespace quill::linux_desktop
