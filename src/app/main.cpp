// quillmere-helper: serves one broker on standard input and output.
#include <memory>
#include <string>

#include "core/desktop/log.h"
#include "core/process_shell.h"
#include "info_options.h"
#include "log_options.h"

#if defined(__APPLE__)
#include "mac/mac_desktop.h"
#include "mac/system/system_mac_services.h"
#elif defined(__linux__)
#include "linux/linux_desktop.h"
#else
#error "quillmere-helper drives a macOS or a Linux desktop"
#endif

constexpr std::string_view usage =
    "usage: quillmere-helper [--quiet | --verbose | --log-level LEVEL]\n"
    "       quillmere-helper --version | --help\n"
    "\n"
    "Serves one broker on standard input and output, one JSON object per line\n"
    "each way (protocol 1); the first line out is the \"ready\" event. Standard\n"
    "error carries a log for people. Exits with status 0 after \"shutdown\" or at\n"
    "the end of its input. See quillmere-helper(1) and the protocol reference,\n"
    "protocol.md.\n"
    "\n"
    "  --log-level LEVEL  how much the log on standard error says:\n"
    "                     quiet    the ready line, problems and why it exits\n"
    "                     normal   also a line per step and per event (the default)\n"
    "                     verbose  also a line per request\n"
    "  --quiet            the same as --log-level quiet\n"
    "  --verbose          the same as --log-level verbose\n";

constexpr std::string_view usageLine =
    "usage: quillmere-helper [--quiet | --verbose | --log-level LEVEL] | --version | --help";

int main(int argc, char** argv) {
    // The protocol takes no options: these answer without starting it.
    if (auto status =
            quill::app::answerInfoOption(argc, argv, "quillmere-helper", QH_VERSION, usage))
        return *status;
    const auto logOptions = quill::app::readLogOptions(argc, argv);
    if (!logOptions.error.empty()) {
        quill::log(logOptions.error + "; " + std::string(usageLine));
        return 2;
    }
    if (!logOptions.rest.empty()) {
        quill::log("unknown argument " + quill::logSafe(logOptions.rest.front()) + "; " +
                   std::string(usageLine));
        return 2;
    }
    quill::setLogLevel(logOptions.level);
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
