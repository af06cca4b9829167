#include "linux/x11_display.h"

#include <cstdlib>

#include "linux/x11_properties.h"

namespace quill::linux_desktop {

::Display* openX11Display(std::string* why) {
    // Before any other Xlib call of the process, once.
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        if (why)
            *why = name && *name ? std::string("cannot open the X display ") + name
                                 : std::string("no X display: DISPLAY is not set");
        return nullptr;
    }
    XSetErrorHandler(ignoreErrors);
    return d;
}

}  // namespace quill::linux_desktop
