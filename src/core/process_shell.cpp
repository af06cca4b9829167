#include "core/process_shell.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "core/classifier.h"
#include "core/desktop/log.h"
#include "core/desktop/threads.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "core/line_reader.h"
#include "core/line_writer.h"
#include "core/serial_queue.h"
#include "core/spill_file.h"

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
    desktop->setEventSink([writer](const std::string& name, const Json& data) {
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
    // Past the file's size too, the reader waits. Each line is charged a
    // little more than its bytes, for the work item around it.
    constexpr std::size_t queuedBytesBudget = 8 * maxLineBytes;
    constexpr std::size_t spilledBytesBudget = 256 * maxLineBytes;
    constexpr std::size_t queuedItemBytes = 256;
    auto* requests = new SerialQueue("quillmere.requests", queuedBytesBudget);
    auto* spill = new SpillFile(spilledBytesBudget);
    std::thread reader([dispatcher, writer, requests, spill] {
        nameThisThread("quillmere.stdin");
        // A line over the limit is answered without its content, so one
        // shared copy of such a line stands for all of them.
        static const std::string overLimit(maxLineBytes + 1, ' ');
        auto answer = [dispatcher, writer](std::string_view bytes) {
            writer->writeEncoded(dispatcher->handleLine(bytes));
            if (dispatcher->shuttingDown()) endProcess(0);
        };
        LineReader lines(STDIN_FILENO, maxLineBytes);
        while (auto line = lines.next()) {
            dispatcher->preempt(*line);
            if (line->size() > maxLineBytes) {
                requests->submit([answer] { answer(overLimit); }, queuedItemBytes);
                continue;
            }
            std::size_t cost = line->size() + queuedItemBytes;
            if (!requests->hasRoomFor(cost))
                if (auto parked = spill->put(*line)) {
                    requests->submit([answer, spill, ref = *parked] { answer(spill->take(ref)); },
                                     queuedItemBytes);
                    continue;
                }
            requests->submit([answer, bytes = std::move(*line)] { answer(bytes); }, cost);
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
