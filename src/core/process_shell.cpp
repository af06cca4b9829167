#include "core/process_shell.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "core/classifier.h"
#include "core/desktop/log.h"
#include "core/desktop/threads.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/line_reader.h"
#include "core/line_writer.h"
#include "core/request_backlog.h"
#include "core/serial_queue.h"
#include "core/spill_file.h"
#include "core/step_log.h"

namespace quill {
namespace {

// The process ends without running static destructors: other threads (the
// queue, the watches) may still be using the process-wide objects.
[[noreturn]] void endProcess(int status) {
    std::_Exit(status);
}

}  // namespace

int keepProtocolOutput() {
    static const int protocol = [] {
        // The broker's pipe moves to a descriptor of its own; descriptor 1
        // becomes the log, even when it was closed, so no file opened later
        // takes it.
        const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            // No log to point it at: nowhere, then, but never the broker.
            const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
                log("standard output cannot be kept for the protocol alone, exiting");
                endProcess(1);
            }
            if (null != STDOUT_FILENO) close(null);
        }
        return kept;
    }();
    return protocol;
}

void runHelper(std::shared_ptr<Desktop> desktop) {
    std::signal(SIGPIPE, SIG_IGN);
    // Objects that threads still use at exit are never destroyed. A closed
    // output (-1) fails the first write, which ends the process.
    auto* writer = new LineWriter(keepProtocolOutput(), [] {
        log("standard output is closed; the broker has gone, exiting");
        endProcess(0);
    });
    static const CommitClassifier classifier(Lexicon::embedded());
    auto dispatcher = Dispatcher::create(
        desktop, classifier, [] { return Clock::now(); },
        [writer](const Json& event) { writer->write(event); });
    desktop->setEventSink([writer](const std::string& name, const Json& data) {
        logAt(LogLevel::normal, StepLog::desktopEvent(name));
        writer->write(Wire::event(name, data, Clock::now()));
    });
    desktop->startLockWatch();

    writer->write(Wire::event("ready", dispatcher->helloResult(), Clock::now()));
    log("ready, protocol " + std::to_string(protocolVersion) + ", helper " +
        desktop->info().version);

    // Lines wait in the queue while earlier ones run; past this many bytes
    // they wait in a temporary file instead, so a broker that floods the
    // helper, or stops reading its answers, cannot make it hold all its input
    // in memory, and the reader still sees a release behind the backlog.
    // Past the file's size too, the reader waits. Each line in memory is
    // charged a little more than its bytes, for the work item around it.
    constexpr std::size_t queuedBytesBudget = 8 * maxLineBytes;
    constexpr std::size_t spilledBytesBudget = 256 * maxLineBytes;
    constexpr std::size_t queuedItemBytes = 256;
    auto* requests = new SerialQueue("quillmere.requests", queuedBytesBudget);
    auto* spill = new SpillFile(spilledBytesBudget);
    // A line over the limit is answered without its content, so one shared
    // copy of such a line stands for all of them; it waits as an empty line,
    // which the reader never hands on otherwise (blank lines get no answer).
    static const std::string overLimit(maxLineBytes + 1, ' ');
    auto* backlog = new RequestBacklog(
        *requests, *spill, queuedItemBytes, [dispatcher, writer](std::string_view bytes) {
            writer->writeEncoded(dispatcher->handleLine(bytes.empty() ? overLimit : bytes));
            if (dispatcher->shuttingDown()) endProcess(0);
        });
    std::thread reader([dispatcher, requests, backlog] {
        nameThisThread("quillmere.stdin");
        LineReader lines(STDIN_FILENO, maxLineBytes);
        while (auto line = lines.next()) {
            dispatcher->preempt(*line);
            if (line->size() > maxLineBytes) line.emplace();  // its memory too
            backlog->add(std::move(*line));
        }
        requests->submitAndWait(
            [dispatcher] { dispatcher->handle(R"({"id":"eof","op":"shutdown"})"); });
        log("stdin closed, exiting");
        endProcess(0);
    });
    desktop->runMainLoop();
    // A desktop whose loop ends leaves the ending to the reader.
    reader.join();
    endProcess(0);
}

}  // namespace quill
