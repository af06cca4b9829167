#include "mcp/helper_link.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/desktop/threads.h"
#include "mcp/mcp_log.h"

extern char** environ;

namespace quill::mcp {

namespace {

// Screenshots are long; a trace keeps their start, which is enough to follow a run.
constexpr std::size_t traceLineBytes = 4000;

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

HelperLink::HelperLink(Options options_, EventHandler onEvent_)
    : options(std::move(options_)), onEvent(std::move(onEvent_)) {
    if (!options.traceFile.empty()) {
        traceOut = std::fopen(options.traceFile.c_str(), "a");
        if (!traceOut) log("cannot open the helper trace " + options.traceFile);
    }
}

HelperLink::~HelperLink() {
    stop(std::chrono::milliseconds(3000));
    if (traceOut) std::fclose(traceOut);
}

void HelperLink::trace(char direction, const std::string& line) {
    if (!traceOut) return;
    std::lock_guard guard(traceLock);
    std::string text = line.size() > traceLineBytes ? line.substr(0, traceLineBytes) + "…(" +
                                                          std::to_string(line.size()) + " bytes)"
                                                    : line;
    std::fprintf(traceOut, "%c %s\n", direction, text.c_str());
    std::fflush(traceOut);
}

Json HelperLink::start() {
    if (options.command.empty()) throw LinkError("no helper binary to start");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw LinkError("cannot make a pipe to the helper");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw LinkError("cannot make a pipe from the helper");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& word : options.command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        throw LinkError("cannot start " + options.command[0] + ": " + std::strerror(failed));
    }
    {
        std::lock_guard guard(stateLock);
        pid = child;
        ended = false;
        ready.reset();
        answers.clear();
    }
    {
        std::lock_guard guard(writeLock);
        toHelper = in[1];
    }
    if (reader.joinable()) reader.join();
    reader = std::thread([this, fd = out[0]] { readLoop(fd); });
    log("started " + options.command[0] + " (pid " + std::to_string(child) + ")");

    std::unique_lock guard(stateLock);
    changed.wait_for(guard, options.readyLimit, [&] { return ready.has_value() || ended; });
    if (ready) return (*ready)["data"];
    guard.unlock();
    stop(std::chrono::milliseconds(1000));
    throw LinkError("the helper did not say it was ready");
}

bool HelperLink::running() {
    std::lock_guard guard(stateLock);
    return pid > 0 && !ended;
}

Json HelperLink::request(const std::string& op, const Json& args, std::chrono::milliseconds limit) {
    std::string id;
    {
        std::lock_guard guard(stateLock);
        if (pid <= 0 || ended) throw LinkError("the helper is not running");
        id = "m" + std::to_string(nextId++);
        answers[id] = std::nullopt;
    }
    Json line{{"id", id}, {"op", op}};
    if (!args.is_null()) line["args"] = args;
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    trace('>', text);
    bool written;
    {
        std::lock_guard guard(writeLock);
        written = toHelper >= 0 && writeAll(toHelper, text + "\n");
    }
    std::unique_lock guard(stateLock);
    if (!written) {
        answers.erase(id);
        throw LinkError("the helper has ended");
    }
    changed.wait_for(guard, limit, [&] { return answers[id].has_value() || ended; });
    auto answer = std::move(answers[id]);
    answers.erase(id);
    if (answer) return std::move(*answer);
    if (ended) throw LinkError("the helper ended before answering " + op);
    throw LinkError("the helper did not answer " + op + " in time");
}

void HelperLink::readLoop(int fd) {
    nameThisThread("quillmere.mcp-helper");
    std::string pending;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string text = pending.substr(start, end - start);
            trace('<', text);
            Json line = Json::parse(text, nullptr, false);
            if (!line.is_object()) continue;  // the helper writes only objects
            if (line.contains("event")) {
                if (line["event"] == "ready") {
                    std::lock_guard guard(stateLock);
                    if (!ready) ready = line;
                    changed.notify_all();
                }
                if (onEvent) onEvent(line);
                continue;
            }
            auto id = line.find("id");
            if (id == line.end() || !id->is_string()) continue;
            std::lock_guard guard(stateLock);
            auto slot = answers.find(id->get<std::string>());
            if (slot != answers.end()) {  // else its requester gave up waiting
                slot->second = std::move(line);
                changed.notify_all();
            }
        }
        pending.erase(0, start);
    }
    close(fd);
    std::lock_guard guard(stateLock);
    ended = true;
    changed.notify_all();
}

void HelperLink::stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(writeLock);
        if (toHelper >= 0) close(toHelper);  // the end of its input ends the helper
        toHelper = -1;
    }
    pid_t child;
    {
        std::lock_guard guard(stateLock);
        child = pid;
        pid = -1;
    }
    if (child > 0) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            usleep(10000);
        if (done == 0) {
            log("the helper did not end in time; killing it");
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id()) reader.join();
}

}  // namespace quill::mcp
