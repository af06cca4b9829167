// quillmere-helper: serves one broker on standard input and output.
#include <memory>

#include "core/process_shell.h"

#if defined(__APPLE__)
#include "mac/mac_desktop.h"
#include "mac/system/system_mac_services.h"
#elif defined(__linux__)
#include "linux/linux_desktop.h"
#else
#error "quillmere-helper drives a macOS or a Linux desktop"
#endif

int main() {
    // Before anything that might print: standard output is the protocol's.
    quill::keepProtocolOutput();
    // The one place that chooses the desktop this process drives.
#if defined(__APPLE__)
    // The macOS layer over the system's own services.
    auto desktop =
        std::make_shared<quill::mac::MacDesktop>(std::make_shared<quill::mac::SystemMacServices>());
#else
    // The X11 session named by DISPLAY, read through the accessibility bus.
    auto desktop = std::make_shared<quill::linux_desktop::LinuxDesktop>(QH_VERSION);
#endif
    quill::runHelper(std::move(desktop));
}
