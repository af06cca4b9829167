// Real apps for the Linux desktop tests: whether there is a desktop to run
// them on, and starting one, waiting until its window is on the
// accessibility bus and managed (tests/tools/a11y-ready, which polls with a
// limit), reading what it logs, and ending it by its process id.
//
// The tests run inside scripts/with-desktop, one desktop shared by the tests
// ctest runs side by side: give each app a title of its own, and find its
// windows by pid.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "linux/atspi_bus.h"

namespace quill::testing {

// Empty when the desktop tests can run here; otherwise why they cannot.
inline std::string missingDesktop() {
    static const std::string why = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return std::string("no desktop: DISPLAY is not set (run in scripts/with-desktop)");
        std::string problem;
        if (!linux_desktop::AtspiBus::connect(&problem))
            return "no desktop: the accessibility bus is unreachable (" + problem + ")";
        if (!linux_desktop::accessibilityEnabled(&problem).value_or(false))
            return std::string("no desktop: accessibility is not switched on");
        return std::string();
    }();
    return why;
}

// For a GoogleTest case: skips it, saying why, when there is no desktop.
#define QH_NEED_DESKTOP()                                                               \
    do {                                                                                \
        if (const std::string why = ::quill::testing::missingDesktop(); !why.empty()) { \
            GTEST_SKIP() << why;                                                        \
        }                                                                               \
    } while (false)

// The source folder; the benchmarks are not told it, and find it from here.
inline std::string sourceDir() {
#ifdef QH_SOURCE_DIR
    return QH_SOURCE_DIR;
#else
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
#endif
}

inline std::string fixtureApp(const std::string& file) {
    return sourceDir() + "/tests/apps/" + file;
}

// Asks again every 50 ms until `done` answers true or the limit passes, for
// what settles a moment after an app is ready (a window's place, a name);
// answers the last answer.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(50000);
    }
    return true;
}

// Runs a command to its end and answers its exit status: -1 when it did not
// exit, or when it was still running at the limit (then it is killed), so
// that a tool stuck on a hung app fails the test rather than hanging it.
inline int runToEnd(const std::vector<std::string>& command,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // a11y-ready's word goes to the test's log.
        dup2(2, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "%s: still running at the limit, killed\n", argv[0]);
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(10000);
    }
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class DesktopApp {
  public:
    // Starts the command with its standard output on a pipe we read (the
    // fixtures log there) and its standard error on ours.
    // With `input`, its standard input is a pipe that say() writes; else /dev/null.
    explicit DesktopApp(std::vector<std::string> command, bool input = false) {
        int out[2];
        int in[2] = {-1, -1};
        if (pipe(out) != 0 || (input && pipe(in) != 0)) throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            const int from = input ? in[0] : open("/dev/null", O_RDONLY);
            dup2(from, 0);
            if (input) close(in[1]);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        output = out[0];
        if (input) {
            close(in[0]);
            toApp = in[1];
        }
        // Read all the time: an app that logs more than a pipe holds while
        // the test is busy elsewhere would otherwise block on its output.
        reader = std::thread([this] { readAll(); });
    }

    // Writes one line to its standard input; false when it no longer reads.
    bool say(const std::string& line) {
        const std::string bytes = line + "\n";
        return toApp >= 0 && ::write(toApp, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    ~DesktopApp() {
        if (toApp >= 0) close(toApp);
        end();
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        reader.join();
        if (output >= 0) close(output);
    }
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    pid_t processId() const { return pid; }

    // Waits until a showing window whose name (or whose app's name) holds
    // `text` is on the accessibility bus and the window manager lists it.
    bool waitReady(const std::string& text, int limitSeconds = 30) {
        // Built apart: g++ 12 misreads the temporary's copy in a unity build.
        std::string tool = sourceDir();
        tool += "/tests/tools/a11y-ready";
        return runToEnd({tool, "--managed", "--timeout", std::to_string(limitSeconds), text},
                        std::chrono::seconds(limitSeconds + 15)) == 0;
    }

    // Waits until the app logs exactly this line (or the limit passes). The
    // limit is generous: a window manager still working through many keymap
    // changes (typing characters no key has) maps new windows late.
    bool waitForLine(const std::string& wanted,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitForLines({wanted}, limit);
    }

    // Waits until the app has logged each of these lines, in any order.
    bool waitForLines(std::vector<std::string> wanted,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitForMatches(
            std::move(wanted), limit,
            [](const std::string& line, const std::string& w) { return line == w; });
    }

    // Waits until the app logs a line that begins with `prefix`: a field's
    // text once it has begun to change, whatever it has reached.
    bool waitForLineStarting(const std::string& prefix,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return waitForMatches({prefix}, limit, [](const std::string& line, const std::string& p) {
            return line.compare(0, p.size(), p) == 0;
        });
    }

  private:
    bool waitForMatches(std::vector<std::string> wanted, std::chrono::milliseconds limit,
                        const std::function<bool(const std::string&, const std::string&)>& fits) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock guard(lock);
        for (;;) {
            for (auto nl = logged.find('\n'); nl != std::string::npos; nl = logged.find('\n')) {
                const std::string line = logged.substr(0, nl);
                logged.erase(0, nl + 1);
                if (auto hit = std::find_if(wanted.begin(), wanted.end(),
                                            [&](const std::string& w) { return fits(line, w); });
                    hit != wanted.end()) {
                    wanted.erase(hit);
                    if (wanted.empty()) return true;
                    continue;
                }
                recent.push_back(line);
                if (recent.size() > 5) recent.erase(recent.begin());
            }
            if (ended || !arrived.wait_until(guard, deadline, [&] {
                    return ended || logged.find('\n') != std::string::npos;
                })) {
                // What it said instead, for the failure's log.
                std::fprintf(stderr, "waited for \"%s\"; the app's last lines:\n",
                             wanted.front().c_str());
                for (const auto& r : recent) std::fprintf(stderr, "  %s\n", r.c_str());
                return false;
            }
        }
    }

  public:
    // The lines the app logs before `marker`, which it must log within the limit.
    std::optional<std::vector<std::string>> linesBefore(
        const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> before;
        std::unique_lock guard(lock);
        for (;;) {
            for (auto nl = logged.find('\n'); nl != std::string::npos; nl = logged.find('\n')) {
                std::string line = logged.substr(0, nl);
                logged.erase(0, nl + 1);
                if (line == marker) return before;
                before.push_back(std::move(line));
            }
            if (ended || !arrived.wait_until(guard, deadline, [&] {
                    return ended || logged.find('\n') != std::string::npos;
                }))
                return std::nullopt;
        }
    }

    void signal(int number) { ::kill(pid, number); }

    // TERM, a short grace, then KILL; reaped either way.
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            usleep(10000);
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

  private:
    // On the reader thread: appends what the app writes to `logged` until
    // the app ends its output or the app object goes.
    void readAll() {
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (stopping) break;
            }
            pollfd p{output, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(output, chunk, sizeof chunk);
            std::lock_guard guard(lock);
            if (n <= 0) break;
            logged.append(chunk, static_cast<std::size_t>(n));
            arrived.notify_all();
        }
        std::lock_guard guard(lock);
        ended = true;
        arrived.notify_all();
    }

    pid_t pid = -1;
    int output = -1;
    int toApp = -1;  // its standard input, when asked for
    std::thread reader;
    std::mutex lock;  // guards the five below: the reader thread and the test
    std::condition_variable arrived;
    bool stopping = false;
    bool ended = false;               // the app closed its output
    std::string logged;               // what was read and not yet waited for
    std::vector<std::string> recent;  // the last lines that were not waited for
};

}  // namespace quill::testing
