#include "core/process_shell.h"

#include <csignal>
#include <cstdlib>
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

    // Lines wait in the queue while earlier ones run; past this many bytes
    // the reader waits too, so a broker that floods the helper, or stops
    // reading its answers, cannot make it hold all its input in memory. Each
    // line is charged a little more than its bytes, for the work item around it.
    constexpr std::size_t queuedBytesBudget = 8 * maxLineBytes;
    constexpr std::size_t queuedItemBytes = 256;
    auto* requests = new SerialQueue("quillmere.requests", queuedBytesBudget);
    std::thread reader([dispatcher, writer, requests] {
        LineReader lines(STDIN_FILENO, maxLineBytes);
        while (auto line = lines.next()) {
            dispatcher->preempt(*line);
            std::size_t cost = line->size() + queuedItemBytes;
            requests->submit(
                [dispatcher, writer, bytes = std::move(*line)] {
                    writer->write(dispatcher->handle(bytes));
                    if (dispatcher->shuttingDown()) endProcess(0);
                },
                cost);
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
