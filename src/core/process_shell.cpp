#include "core/process_shell.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/line_reader.h"
#include "core/line_writer.h"
#include "core/log.h"
#include "core/serial_queue.h"

namespace quill {
namespace {

// The process ends without running static destructors: other threads (the
// queue, the watches) may still be using the process-wide objects.
[[noreturn]] void endProcess(int status) {
    std::_Exit(status);
}

// Bounds the lines read but not yet answered. Without it a broker that writes
// faster than requests run, or stops reading answers, makes the helper hold
// all of its input in memory.
class Backlog {
  public:
    explicit Backlog(std::size_t limitBytes_) : limitBytes(limitBytes_) {}

    // Blocks the reader until the line fits; one line always fits an empty backlog.
    void add(std::size_t bytes) {
        std::unique_lock guard(lock);
        roomLeft.wait(guard, [&] { return queuedBytes == 0 || queuedBytes + bytes <= limitBytes; });
        queuedBytes += bytes;
    }

    void remove(std::size_t bytes) {
        {
            std::lock_guard guard(lock);
            queuedBytes -= bytes;
        }
        roomLeft.notify_one();
    }

  private:
    std::mutex lock;  // guards queuedBytes: the reader adds, the request queue removes
    std::condition_variable roomLeft;
    const std::size_t limitBytes;
    std::size_t queuedBytes = 0;
};

// Room for thousands of pipelined requests or a few full-size lines; each
// queued line is charged its bytes and a little for the work item around it.
constexpr std::size_t backlogBytes = 8 * maxLineBytes;
constexpr std::size_t queuedItemBytes = 256;

}  // namespace

void runHelper(std::shared_ptr<Desktop> desktop) {
    std::signal(SIGPIPE, SIG_IGN);
    // Objects that threads still use at exit are never destroyed.
    auto* writer = new LineWriter(STDOUT_FILENO, [] {
        log("standard output is closed; the broker has gone, exiting");
        endProcess(0);
    });
    static const CommitClassifier classifier(Lexicon::embedded());
    auto dispatcher = Dispatcher::create(
        desktop, classifier, [] { return Clock::now(); },
        [writer](const Json& event) { writer->write(event); });

    writer->write(Wire::event("ready", dispatcher->helloResult(), Clock::now()));
    log("ready, protocol " + std::to_string(protocolVersion) + ", helper " +
        desktop->info().version);

    auto* requests = new SerialQueue("quillmere.requests");
    auto* backlog = new Backlog(backlogBytes);
    std::thread reader([dispatcher, writer, requests, backlog] {
        LineReader lines(STDIN_FILENO, maxLineBytes);
        while (auto line = lines.next()) {
            dispatcher->preempt(*line);
            std::size_t cost = line->size() + queuedItemBytes;
            backlog->add(cost);
            requests->submit([dispatcher, writer, backlog, cost, bytes = std::move(*line)] {
                writer->write(dispatcher->handle(bytes));
                if (dispatcher->shuttingDown()) endProcess(0);
                backlog->remove(cost);
            });
        }
        requests->submitAndWait(
            [dispatcher] { dispatcher->handle(R"({"id":"eof","op":"shutdown"})"); });
        log("stdin closed, exiting");
        endProcess(0);
    });
    // The main thread has no platform run loop here; it only waits.
    reader.join();
    endProcess(0);
}

}  // namespace quill
