// Opening a connection of one's own to the X display, as the session and the
// injector each keep one.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace quill::linux_desktop {

// The display named by DISPLAY, with Xlib made thread-safe first and X
// errors ignored (see ignoreErrors); nullptr, with the reason in `why`, when
// it cannot be opened.
::Display* openX11Display(std::string* why);

}  // namespace quill::linux_desktop
