#include "linux/x11_properties.h"

#include <algorithm>

namespace quill::linux_desktop {

std::vector<long> longs(::Display* d, Window w, const char* name, Atom type) {
    Atom property = XInternAtom(d, name, True);
    if (property == None) return {};
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) != Success ||
        !data)
        return {};
    std::vector<long> out;
    if (format == 32) {
        auto* values = reinterpret_cast<long*>(data);
        out.assign(values, values + count);
    }
    XFree(data);
    return out;
}

bool hasAtom(const std::vector<long>& atoms, ::Display* d, const char* name) {
    Atom wanted = XInternAtom(d, name, True);
    return wanted != None && std::find(atoms.begin(), atoms.end(), long(wanted)) != atoms.end();
}

int ignoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

}  // namespace quill::linux_desktop
