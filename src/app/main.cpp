// quillmere-helper: serves one broker on standard input and output.
#include <memory>

#include "core/process_shell.h"

#if defined(__linux__)
#include "linux/linux_desktop.h"
#else
#include "placeholder_desktop.h"
#endif

int main() {
    // Before anything that might print: standard output is the protocol's.
    quill::keepProtocolOutput();
    // The one place that chooses the desktop this process drives.
#if defined(__linux__)
    // The X11 session named by DISPLAY, read through the accessibility bus.
    auto desktop = std::make_shared<quill::linux_desktop::LinuxDesktop>(QH_VERSION);
#else
    // No binding to this platform's services yet: an empty desktop.
    auto desktop = std::make_shared<quill::PlaceholderDesktop>();
#endif
    quill::runHelper(std::move(desktop));
}
