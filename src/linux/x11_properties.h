// Reading X11 window properties, shared by the session, the injector and the
// capture, each on its own connection.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace quill::linux_desktop {

// One property as a list of longs (Xlib gives 32-bit formats as longs), at
// most 4096 of them; empty when it is missing or of another format.
std::vector<long> longs(::Display* d, Window w, const char* name, Atom type);

// Whether the atom list holds the atom of that name.
bool hasAtom(const std::vector<long>& atoms, ::Display* d, const char* name);

// An X error handler that ignores: windows vanish while we read them, and
// failures that matter are seen in what each call returns.
int ignoreErrors(::Display*, XErrorEvent*);

// Classes keep their connection as void* so that their headers stay free of
// Xlib's macros.
inline ::Display* dpy(void* d) {
    return static_cast<::Display*>(d);
}

}  // namespace quill::linux_desktop
