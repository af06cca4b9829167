// The line reader, the line writer, the serial queue and the backlog that
// parks lines in a file, which carry the protocol but know nothing of it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/line_reader.h"
#include "core/line_writer.h"
#include "core/request_backlog.h"
#include "core/serial_queue.h"
#include "core/spill_file.h"
#include "core/wire.h"

namespace quill {
namespace {

// Feeds `input` through a pipe from another thread and collects every line.
std::vector<std::string> readAll(const std::string& input, std::size_t keepBytes = maxLineBytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread feeder([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            ssize_t n = ::write(fds[1], input.data() + done,
                                std::min<std::size_t>(input.size() - done, 7000));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    LineReader reader(fds[0], keepBytes);
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    feeder.join();
    close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsStripsAndSkipsBlankLines) {
    std::string nbsp = "\xC2\xA0", ideographicSpace = "\xE3\x80\x80";
    auto lines = readAll("a\r\n\n \t\r\n" + nbsp + ideographicSpace + "\nb\r\r\n\x1c\nlast");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\r", "\x1c", "last"}));
}

TEST(LineReader, ReplacesInvalidUtf8) {
    auto lines = readAll(std::string("x\xff y\xE2\x82 z\xED\xA0\x80!\n") + "ok\xC3\xA9\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "x\xEF\xBF\xBD y\xEF\xBF\xBD z\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
    EXPECT_EQ(lines[1], "ok\xC3\xA9");
}

TEST(LineReader, KeepsLinesUpToTheLimitWholeAndCutsLongerOnes) {
    std::string exact(1000, 'x'), over(5000, 'y');
    std::string ideographicSpace = "\xE3\x80\x80";
    std::string wideBlank;
    for (int i = 0; i < 2000; ++i) wideBlank += ideographicSpace;  // splits across the cut
    auto lines = readAll(exact + "\r\n" + over + "\n" + std::string(5000, ' ') + "\r\n" +
                             wideBlank + "\n" + std::string(3000, ' ') + "x\n" +
                             std::string(3000, ' ') + "\xE3\x80\n" + "end\n",
                         1000);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], exact);
    // Cut to one byte over the limit: still recognisably too long, memory stays bounded.
    EXPECT_EQ(lines[1], std::string(1001, 'y'));
    // Long white-space lines are blank like short ones; a late non-blank byte
    // counts, and so does a character cut off at the end of the line.
    EXPECT_EQ(lines[2], std::string(1001, ' '));
    EXPECT_EQ(lines[3], std::string(1001, ' '));
    EXPECT_EQ(lines[4], "end");
}

TEST(LineWriter, LinesFromManyThreadsStayWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> failures{0};
    LineWriter writer(fds[1], [&] { ++failures; });
    std::string collected;
    std::thread drain([&] {
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) collected.append(chunk, n);
    });
    constexpr int threads = 6, perThread = 60;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            // Large enough that one line takes several pipe writes.
            std::string payload(100000 + t, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i)
                writer.write(
                    Wire::event("human_input", {{"t", t}, {"i", i}, {"p", payload}}, Clock::now()));
        });
    for (auto& w : writers) w.join();
    close(fds[1]);
    drain.join();
    close(fds[0]);

    std::size_t count = 0, start = 0;
    while (start < collected.size()) {
        auto end = collected.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        Json line = Json::parse(collected.substr(start, end - start));
        int t = line["data"]["t"];
        EXPECT_EQ(line["data"]["p"].get<std::string>(), std::string(100000 + t, 'a' + t));
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(failures, 0);
}

TEST(LineWriter, AClosedReaderIsReportedOnceAndLaterWritesAreDropped) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    int reports = 0;
    LineWriter writer(fds[1], [&] { ++reports; });
    writer.write(Json{{"a", 1}});
    writer.write(Json{{"a", 2}});
    EXPECT_EQ(reports, 1);
    close(fds[1]);
}

TEST(SerialQueue, RunsWorkOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue("quillmere.requests");
        for (int i = 0; i < 1000; ++i)
            queue.submit([&, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        queue.submitAndWait([&] { order.push_back(-1); });
        EXPECT_EQ(order.size(), 1001u);
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, ASubmitterWaitsWhileTheQueueIsOverItsBudget) {
    using namespace std::chrono_literals;
    SerialQueue queue("quillmere.requests", 10);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstDone{false};
    // Holds the worker, and the whole budget, until the test lets go.
    queue.submit(
        [&, released] {
            released.wait();
            firstDone = true;
        },
        10);
    EXPECT_FALSE(queue.hasRoomFor(5));
    EXPECT_TRUE(queue.hasRoomFor(0));

    std::promise<void> started;
    auto submitted = std::async(std::launch::async, [&] {
        started.set_value();
        queue.submit([] {}, 5);
        return firstDone.load();
    });
    EXPECT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    // The wait only gives a queue without a budget the time to return early;
    // a queue that keeps its budget passes whatever the timing.
    EXPECT_EQ(submitted.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(submitted.get()) << "submit returned while the worker still held the budget";

    // Work larger than the whole budget is still taken once the queue is empty.
    std::atomic<bool> ran{false};
    queue.submit([&] { ran = true; }, 1000);
    queue.submitAndWait([] {});
    EXPECT_TRUE(ran);
}

TEST(SpillFile, HandsLinesBackInOrderAcrossTheEndOfTheRing) {
    // 64 bytes: each line takes its length plus a 4-byte header.
    SpillFile spill(64);
    EXPECT_EQ(spill.pop(), std::nullopt);
    const std::string first(20, 'a'), second(20, 'b');
    ASSERT_TRUE(spill.push(first));   // 24 bytes
    ASSERT_TRUE(spill.push(second));  // 48
    ASSERT_TRUE(spill.push(""));      // 52: an empty line is a line too
    EXPECT_FALSE(spill.push(std::string(9, 'x'))) << "over the capacity";
    EXPECT_FALSE(spill.failed());
    EXPECT_EQ(spill.pop(), first);
    // From byte 52 on: the header and the line wrap past the end of the ring.
    const std::string wrapped = "0123456789abcdefghijklmnopqrstuv";
    ASSERT_TRUE(spill.push(wrapped));  // 28 + 36 = 64
    EXPECT_FALSE(spill.push(""));
    EXPECT_EQ(spill.pop(), second);
    EXPECT_EQ(spill.pop(), "");
    EXPECT_EQ(spill.pop(), wrapped);
    EXPECT_EQ(spill.pop(), std::nullopt);
    // Empty again, it starts over and holds its whole capacity.
    const std::string whole(60, 'w');
    ASSERT_TRUE(spill.push(whole));
    EXPECT_EQ(spill.pop(), whole);
    EXPECT_FALSE(spill.push(std::string(61, 'w')));
    EXPECT_FALSE(spill.failed());
}

// A backlog on a queue whose first answer the test holds, standing for a long
// step: what the reader adds behind it must wait in memory or in the file.
class HeldBacklog {
  public:
    HeldBacklog(std::size_t queueBudget, std::uint64_t spillCapacity)
        : queue("quillmere.requests", queueBudget),
          spill(spillCapacity),
          backlog(queue, spill, itemBytes, [this](std::string_view line) {
              if (line == "hold") letGo.wait();
              answered.emplace_back(line);
          }) {}
    ~HeldBacklog() {
        release();
        queue.submitAndWait([] {});  // the drain uses the backlog and the file
    }

    void release() {
        if (!released.exchange(true)) held.set_value();
    }
    // Every line added so far, once it has been answered.
    std::vector<std::string> answeredLines() {
        queue.submitAndWait([] {});
        return answered;
    }

    static constexpr std::size_t itemBytes = 256;
    SerialQueue queue;
    SpillFile spill;
    RequestBacklog backlog;

  private:
    std::promise<void> held;
    std::shared_future<void> letGo = held.get_future().share();
    std::atomic<bool> released{false};
    std::vector<std::string> answered;  // touched on the request queue only
};

TEST(RequestBacklog, ManyShortLinesNeverMakeTheReaderWaitWhileTheFileHasRoom) {
    using namespace std::chrono_literals;
    // Memory for a dozen short lines; the file for all of them.
    HeldBacklog held(4096, 1 << 20);
    std::vector<std::string> lines{"hold"};
    for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));
    auto reader = std::async(std::launch::async, [&] {
        for (const auto& line : lines) held.backlog.add(line);
    });
    // The step never ends while the reader is behind it: a reader that waits
    // for room would wait for ever, so the limit only bounds a failing run.
    const bool readAll = reader.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(readAll) << "the reader waited behind a running step";
    held.release();
    reader.get();
    EXPECT_EQ(held.answeredLines(), lines);
}

TEST(RequestBacklog, PastTheFileTooTheReaderWaitsAndNothingIsLostOrReordered) {
    using namespace std::chrono_literals;
    // Memory for "hold" and two short lines, the file for ten more.
    const std::size_t budget = 3 * (5 + HeldBacklog::itemBytes);
    HeldBacklog held(budget, 10 * SpillFile::footprint(5));
    const std::size_t fit = 13;
    std::vector<std::string> lines{"hold"};
    for (std::size_t i = 1; i < fit + 1; ++i) lines.push_back("f" + std::to_string(1000 + i));
    // Then lines of many sizes, empty ones too, through many turns between
    // memory and the file while the queue catches up.
    for (std::size_t i = 0; i < 3000; ++i)
        lines.push_back(std::string(i % 97, static_cast<char>('a' + i % 26)));
    std::atomic<std::size_t> added{0};
    auto reader = std::async(std::launch::async, [&] {
        for (const auto& line : lines) {
            held.backlog.add(line);
            ++added;
        }
    });
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (added < fit && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_EQ(added, fit);
    // The wait only gives a backlog that overfills its file the time to go
    // on; one that keeps its limit passes whatever the timing.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(added, fit) << "the file took more than it holds";
    held.release();
    reader.get();
    EXPECT_EQ(held.answeredLines(), lines);
}

}  // namespace
}  // namespace quill
