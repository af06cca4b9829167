// Runs the real helper binary as a broker would: pipes on all three standard
// streams, lines written and read with time limits so a hung helper fails the
// test instead of hanging it. One thread may write (write, closeInput) while
// another reads (readLine): the two sides share no state.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::testing {

class HelperProcess {
  public:
    // `argument`, when given, is the binary's one argument (the sim's scene file).
    explicit HelperProcess(const char* binary = QH_HELPER_BINARY, const char* argument = nullptr)
        : HelperProcess(
              binary, argument ? std::vector<std::string>{argument} : std::vector<std::string>{}) {}

    HelperProcess(const char* binary, const std::vector<std::string>& arguments) {
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
        pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            execv(binary, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        toHelper = in[1];
        fromHelper = out[0];
        errors = err[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~HelperProcess() {
        closeInput();
        closeOutput();
        if (errors >= 0) close(errors);
        // A helper told to end by its input closing cleans up after itself
        // (a Linux helper removes its input devices); one that hangs is killed.
        if (!exited) waitExit(std::chrono::seconds(2));
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Writes all bytes; false when the helper no longer reads.
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(toHelper, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void closeInput() {
        if (toHelper >= 0) close(toHelper);
        toHelper = -1;
    }

    // Closes our end of the helper's standard output, as a broker that went away.
    void closeOutput() {
        if (fromHelper >= 0) close(fromHelper);
        fromHelper = -1;
    }

    // The next output line without its line feed, or nothing at end of output or after the wait.
    std::optional<std::string> readLine(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto nl = buffered.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return line;
            }
            if (!fill(fromHelper, buffered, deadline)) return std::nullopt;
        }
    }

    // Everything the helper wrote to standard error until it closed it (or the wait ended).
    std::string readErrors(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (fill(errors, errorText, deadline)) {
        }
        return errorText;
    }

    // The exit status, or nothing when the helper did not exit in time (or died of a signal).
    std::optional<int> waitExit(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                exited = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            usleep(2000);
        }
        return std::nullopt;
    }

    pid_t processId() const { return pid; }

    // Kills a helper that a test gave up on, so a writer blocked on it returns.
    void forceKill() {
        if (!exited) ::kill(pid, SIGKILL);
    }

    // The helper's peak resident memory so far in KiB (VmHWM), while it runs;
    // nothing where /proc does not tell it.
    std::optional<long> peakMemoryKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        while (status >> key) {
            long kib = 0;
            if (key == "VmHWM:" && status >> kib) return kib;
            status.ignore(4096, '\n');
        }
        return std::nullopt;
    }

  private:
    static bool fill(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
        if (fd < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid = -1;
    int toHelper = -1;
    int fromHelper = -1;
    int errors = -1;
    bool exited = false;
    std::string buffered;
    std::string errorText;
};

}  // namespace quill::testing
