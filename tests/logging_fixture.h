// A test app under build/quillmere-helper with the lease taken, which logs
// what each of its fields receives and, on SIGUSR1, the line "mark": what it
// logged before the mark is everything it received before the signal.
#pragma once

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop_apps.h"
#include "linux_broker.h"

namespace quill::testing {

class LoggingFixture {
  public:
    LoggingFixture(std::vector<std::string> command, const std::string& title)
        : app(std::move(command)) {
        if (!app.waitForLine("ready") || !app.waitReady(title)) return;
        broker.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
        const Json windows = broker.windowsOf(app.processId());
        if (windows.empty()) return;
        windowId = windows[0]["windowId"];
        ready = true;
    }

    // What the app logged from now until it took the mark.
    std::vector<std::string> received() {
        app.signal(SIGUSR1);
        return app.linesBefore("mark").value_or(std::vector<std::string>{"(no mark)"});
    }

    DesktopApp app;
    Broker broker;
    std::string windowId;
    bool ready = false;
};

inline bool anyLineStarts(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace quill::testing
