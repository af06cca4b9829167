// Garbage through the real process, as a faulty or hostile broker would send
// it: every non-blank line gets exactly one answer, in order, with its id or
// null; the helper never crashes or hangs, its memory stays bounded however
// much is piped in, and it exits 0 at end of input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/json.h"
#include "helper_process.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t maxLine = 1048576;
constexpr const char* notJsonError = "a request is one JSON object per line";
constexpr const char* overLimit = "line is over 1048576 bytes";
constexpr const char* badIdError = "id must be a string of 1-64 characters";

// What the helper must write for one input line.
struct Expected {
    enum class Kind { nothing, withId, withNullId } kind;
    std::string id;       // withId: the id echoed (after invalid UTF-8 became U+FFFD)
    std::string message;  // withNullId: the error message
};

Expected nothing() {
    return {Expected::Kind::nothing, "", ""};
}
Expected withId(std::string id) {
    return {Expected::Kind::withId, std::move(id), ""};
}
Expected withNullId(std::string message) {
    return {Expected::Kind::withNullId, "", std::move(message)};
}

// One input line, terminator included. Big bodies are shared between lines, so
// 200 MiB of input costs the test 1 MiB.
struct Line {
    std::vector<std::shared_ptr<const std::string>> pieces;
    Expected expected;
    std::string what;  // names the line in a failure message
};

class Stream {
  public:
    void add(std::string bytes, Expected expected, std::string what) {
        lines.push_back(
            {{std::make_shared<const std::string>(std::move(bytes))}, expected, std::move(what)});
    }
    void add(std::string head, std::shared_ptr<const std::string> body, std::string tail,
             Expected expected, std::string what) {
        lines.push_back({{std::make_shared<const std::string>(std::move(head)), std::move(body),
                          std::make_shared<const std::string>(std::move(tail))},
                         expected,
                         std::move(what)});
    }
    // A plain valid request, numbered so that every one has its own id.
    void addRequest() {
        std::string id = "r" + std::to_string(++requests);
        add(R"({"id":")" + id + R"(","op":"status"})" + "\n", withId(id), "request " + id);
    }
    // How many answers the lines before `line` get.
    std::size_t answersBefore(std::size_t line) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < line; ++i)
            n += lines[i].expected.kind != Expected::Kind::nothing;
        return n;
    }

    std::vector<Line> lines;

  private:
    int requests = 0;
};

// A status request whose line is exactly `bytes` long before its terminator.
std::string requestOfSize(const std::string& id, std::size_t bytes) {
    std::string head = R"({"id":")" + id + R"(","op":"status","args":{"pad":")";
    std::string tail = R"("}})";
    return head + std::string(bytes - head.size() - tail.size(), 'p') + tail;
}

// Random bytes that are neither blank nor a JSON object: the first byte is
// printable ASCII other than '{' (so no white space and no byte order mark),
// and no byte is a line feed.
std::string randomGarbage(std::mt19937& random, std::size_t length) {
    std::string bytes(length, '\0');
    do bytes[0] = static_cast<char>(0x21 + random() % (0x7f - 0x21));
    while (bytes[0] == '{');
    for (std::size_t i = 1; i < length; ++i) {
        do bytes[i] = static_cast<char>(random() & 0xff);
        while (bytes[i] == '\n');
    }
    return bytes;
}

void addEdgeCases(Stream& s) {
    struct Case {
        const char* what;
        std::string line;  // without its line feed
        Expected expected;
    };
    const std::string e = "e\xCC\x81";  // one grapheme cluster, two code points
    std::string id64, id65;
    for (int i = 0; i < 64; ++i) id64 += e;
    id65 = id64 + e;
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        // Blank: empty or all White_Space once a final CR is gone.
        {"empty", "", nothing()},
        {"spaces and tabs", " \t  \t", nothing()},
        {"lone CR", "\r", nothing()},
        {"CR CR", "\r\r", nothing()},
        {"vertical tab, form feed", "\x0B\x0C ", nothing()},
        {"no-break space", "\xC2\xA0", nothing()},
        {"next line", "\xC2\x85", nothing()},
        {"ideographic space, line and paragraph separators", "\xE3\x80\x80\xE2\x80\xA8\xE2\x80\xA9",
         nothing()},
        // Look blank but are not.
        {"zero-width space", "\xE2\x80\x8B", withNullId(notJsonError)},
        {"byte order mark", "\xEF\xBB\xBF", withNullId(notJsonError)},
        {"lone NUL", std::string(1, '\0'), withNullId(notJsonError)},
        {"truncated sequence", "\xC2", withNullId(notJsonError)},
        {"invalid bytes only", "\xFF\xFE\xFD", withNullId(notJsonError)},
        // NUL bytes anywhere make a line not JSON.
        {"NUL after object", std::string(R"({"id":"n1","op":"status"})") + '\0',
         withNullId(notJsonError)},
        {"NUL before object", '\0' + std::string(R"({"id":"n2","op":"status"})"),
         withNullId(notJsonError)},
        {"NUL in id", std::string(R"({"id":"n)") + '\0' + R"(","op":"status"})",
         withNullId(notJsonError)},
        {"NUL between members", std::string(R"({"id":"n4",)") + '\0' + R"("op":"status"})",
         withNullId(notJsonError)},
        // Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
        {"invalid bytes in id", "{\"id\":\"u\xFF\xFE\",\"op\":\"status\"}",
         withId("u" + fffd + fffd)},
        {"overlong slash in id", "{\"id\":\"u\xC0\xAF\",\"op\":\"status\"}",
         withId("u" + fffd + fffd)},
        {"surrogate in id", "{\"id\":\"u\xED\xA0\x80\",\"op\":\"status\"}",
         withId("u" + fffd + fffd + fffd)},
        {"beyond U+10FFFF in id", "{\"id\":\"u\xF4\x90\x80\x80\",\"op\":\"status\"}",
         withId("u" + fffd + fffd + fffd + fffd)},
        {"truncated sequence in id", "{\"id\":\"u\xE2\x82\",\"op\":\"status\"}",
         withId("u" + fffd)},
        {"invalid bytes in a key and a value",
         "{\"id\":\"u6\",\"op\":\"status\",\"args\":{\"\xFF\":\"\xC3\x28\xF8\x88\x80\x80\x80\"}}",
         withId("u6")},
        {"invalid bytes in op", "{\"id\":\"u7\",\"op\":\"stat\xFFus\"}", withId("u7")},
        // Ids: 1-64 grapheme clusters, strings only.
        {"id of 64 clusters", R"({"id":")" + id64 + R"(","op":"status"})", withId(id64)},
        {"id of 65 clusters", R"({"id":")" + id65 + R"(","op":"status"})", withNullId(badIdError)},
        {"empty id", R"({"id":"","op":"status"})", withNullId(badIdError)},
        {"number id", R"({"id":7,"op":"status"})", withNullId(badIdError)},
        {"no id", R"({"op":"status"})", withNullId(badIdError)},
        // One object per line, nothing more.
        {"two objects", R"({"id":"t1","op":"status"}{"id":"t2","op":"status"})",
         withNullId(notJsonError)},
        {"trailing garbage", R"({"id":"t3","op":"status"} x)", withNullId(notJsonError)},
        {"array of requests", R"([{"id":"t4","op":"status"}])", withNullId(notJsonError)},
        {"unterminated object", R"({"id":"t5","op":"status")", withNullId(notJsonError)},
    };
    for (const auto& c : cases) {
        s.add(c.line + "\n", c.expected, c.what);
        s.addRequest();
    }
}

void addRandomBytes(Stream& s, std::mt19937& random) {
    for (int i = 0; i < 400; ++i) {
        // Mostly short lines, some long enough to span many reads.
        std::size_t length = i % 40 == 0 ? 1 + random() % 200000 : 1 + random() % 600;
        std::string end = random() % 4 == 0 ? "\r\n" : "\n";
        s.add(randomGarbage(random, length) + end, withNullId(notJsonError),
              "random line " + std::to_string(i));
        if (random() % 2) s.addRequest();
    }
}

void addDeepNesting(Stream& s) {
    constexpr std::size_t depth = 100000;
    s.add(R"({"id":"deep-arrays","op":"status","args":{"a":)" + std::string(depth, '[') +
              std::string(depth, ']') + "}}\n",
          withId("deep-arrays"), "deeply nested arrays in args");
    std::string objects;
    for (std::size_t i = 0; i < depth / 4; ++i) objects += R"({"a":)";
    objects += "1" + std::string(depth / 4, '}');
    s.add(R"({"id":"deep-objects","op":"status","args":)" + objects + "}\n", withId("deep-objects"),
          "deeply nested objects in args");
    s.add(R"({"id":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"op":"status"})" +
              "\n",
          withNullId(badIdError), "deeply nested id");
    s.add(std::string(depth, '[') + "\n", withNullId(notJsonError), "unclosed nesting");
    s.addRequest();
}

void addSizeLimits(Stream& s) {
    s.add(requestOfSize("at-limit", maxLine) + "\n", withId("at-limit"), "line of 1048576 bytes");
    s.add(requestOfSize("at-limit-crlf", maxLine) + "\r\n", withId("at-limit-crlf"),
          "line of 1048576 bytes and CR LF");
    s.add(requestOfSize("over-limit", maxLine + 1) + "\n", withNullId(overLimit),
          "line of 1048577 bytes");
    s.add(requestOfSize("over-limit-crlf", maxLine + 1) + "\r\n", withNullId(overLimit),
          "line of 1048577 bytes and CR LF");
    s.add(requestOfSize("far-over", 3 * maxLine) + "\n", withNullId(overLimit), "line of 3 MiB");
    s.add(std::string(maxLine, 'x') + "\n", withNullId(notJsonError), "garbage of 1048576 bytes");
    s.addRequest();
}

// Thousands of requests and 200 MiB of over-long lines, all written without
// waiting for answers. The broker stops reading during this part.
void addFlood(Stream& s) {
    for (int i = 0; i < 3000; ++i) s.addRequest();
    auto mebibyte = std::make_shared<const std::string>(maxLine, 'm');
    for (int i = 0; i < 200; ++i) {
        std::string id = "mib" + std::to_string(i);
        s.add(R"({"id":")" + id + R"(","op":"status","args":{"text":")", mebibyte, "\"}}\n",
              withNullId(overLimit), "1 MiB string value " + std::to_string(i));
        if (i % 10 == 0) s.addRequest();
    }
    // A few full-size lines that parse, so the helper holds real work too.
    for (int i = 0; i < 2; ++i) {
        std::string id = "full" + std::to_string(i);
        s.add(requestOfSize(id, maxLine) + "\n", withId(id), "parsed line of 1048576 bytes");
    }
    for (int i = 0; i < 1000; ++i) s.addRequest();
}

// Writes the stream on its own thread: the helper's answers fill their pipe
// unless they are read while the requests are still going in.
class Feeder {
  public:
    Feeder(HelperProcess& helper_, const Stream& stream)
        : helper(helper_), thread([this, &stream] {
              for (const auto& line : stream.lines) {
                  for (const auto& piece : line.pieces)
                      if (!helper.write(*piece)) {
                          failed = true;
                          done = true;
                          return;
                      }
                  ++linesWritten;
              }
              done = true;
          }) {}

    // A helper that stopped reading must not leave the thread blocked forever.
    ~Feeder() {
        if (!done) helper.forceKill();
        thread.join();
    }

    // Waits until the feeder finishes or makes no progress for a while.
    void waitUntilFinishedOrBlocked() {
        auto giveUp = std::chrono::steady_clock::now() + 60s;
        std::size_t seen = linesWritten;
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(300ms);
            if (linesWritten == seen) return;
            seen = linesWritten;
        }
    }

    bool finished(std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return done && !failed;
    }

  private:
    HelperProcess& helper;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> linesWritten{0};
    std::thread thread;
};

// Generous: the helper keeps at most a few lines of 1 MiB at once, whatever
// the input. Sanitizer builds keep shadow memory and freed blocks as well.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long peakMemoryBoundMiB = 768;
constexpr long nestingPeakBoundMiB = 1536;
#else
constexpr long peakMemoryBoundMiB = 64;
// Two lines may be parsed at once: one checked on the reader, one being run.
constexpr long nestingPeakBoundMiB = 384;
#endif

TEST(HostileInput, EveryNonBlankLineIsAnsweredOnceInOrderWithBoundedMemory) {
    std::mt19937 random(20240611);
    Stream stream;
    addEdgeCases(stream);
    addRandomBytes(stream, random);
    addDeepNesting(stream);
    addSizeLimits(stream);
    std::size_t floodStart = stream.answersBefore(stream.lines.size());
    addFlood(stream);
    addEdgeCases(stream);
    // The last line has no line feed: end of input ends it.
    stream.add(R"({"id":"last","op":"status"})", withId("last"), "unterminated last line");

    std::vector<const Line*> answered;
    for (const auto& line : stream.lines)
        if (line.expected.kind != Expected::Kind::nothing) answered.push_back(&line);

    HelperProcess helper;
    Feeder feeder(helper, stream);
    auto ready = helper.readLine();
    ASSERT_TRUE(ready);
    ASSERT_EQ(Json::parse(*ready)["event"], "ready");

    for (std::size_t i = 0; i < answered.size(); ++i) {
        const Line& line = *answered[i];
        // The broker stops reading and the helper's answers back up.
        if (i == floodStart) feeder.waitUntilFinishedOrBlocked();
        // The last line is answered only once input ends.
        if (i + 1 == answered.size()) {
            auto peak = helper.peakMemoryKiB();
#ifdef __linux__
            ASSERT_TRUE(peak);
#endif
            if (peak) {
                EXPECT_LT(*peak / 1024, peakMemoryBoundMiB) << "peak resident memory in MiB";
                std::cout << "[ measured ] helper peak resident memory " << *peak / 1024
                          << " MiB\n";
            }
            ASSERT_TRUE(feeder.finished(20s));
            helper.closeInput();
        }
        auto text = helper.readLine();
        ASSERT_TRUE(text) << "no answer to " << line.what << " (answer " << i << ")";
        Json answer = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(answer.is_object()) << *text;
        ASSERT_TRUE(answer.contains("id")) << "not an answer: " << *text;
        if (line.expected.kind == Expected::Kind::withId) {
            ASSERT_EQ(answer["id"], line.expected.id) << line.what << ": " << *text;
        } else {
            ASSERT_TRUE(answer["id"].is_null()) << line.what << ": " << *text;
            ASSERT_EQ(answer["ok"], false) << line.what;
            ASSERT_EQ(answer["error"]["message"], line.expected.message) << line.what;
        }
    }
    EXPECT_EQ(helper.readLine(), std::nullopt) << "an answer nobody asked for";
    EXPECT_EQ(helper.waitExit(), 0);
    std::string log = helper.readErrors();
    EXPECT_NE(log.find("[quillmere-helper] stdin closed, exiting\n"), std::string::npos) << log;
}

// Nesting as deep as a line allows. The parser builds a value per level, so
// one such line costs about 150 bytes per byte while it is parsed; the memory
// comes back, and the helper neither overflows its stack nor keeps growing.
TEST(HostileInput, NestingAsDeepAsALineAllowsIsAnsweredAndMemoryStaysBounded) {
    Stream stream;
    stream.add(std::string(maxLine, '[') + "\n", withNullId(notJsonError), "unclosed arrays");
    stream.addRequest();
    stream.add(std::string(maxLine / 2, '[') + std::string(maxLine / 2, ']') + "\n",
               withNullId(notJsonError), "closed arrays");
    stream.addRequest();
    std::string head = R"({"id":"objects","op":"status","args":)";
    std::size_t depth = (maxLine - head.size() - 2) / 6;
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    stream.add(head + objects + "1" + std::string(depth + 1, '}') + "\n", withId("objects"),
               "nested objects in args");
    stream.addRequest();

    HelperProcess helper;
    Feeder feeder(helper, stream);
    ASSERT_TRUE(helper.readLine());  // ready
    for (const auto& line : stream.lines) {
        auto text = helper.readLine();
        ASSERT_TRUE(text) << "no answer to " << line.what;
        Json answer = Json::parse(*text);
        if (line.expected.kind == Expected::Kind::withId)
            EXPECT_EQ(answer["id"], line.expected.id) << line.what;
        else
            EXPECT_EQ(answer["error"]["message"], line.expected.message) << line.what;
    }
    auto peak = helper.peakMemoryKiB();
    if (peak) {
        EXPECT_LT(*peak / 1024, nestingPeakBoundMiB) << "peak resident memory in MiB";
        std::cout << "[ measured ] helper peak resident memory " << *peak / 1024 << " MiB\n";
    }
    ASSERT_TRUE(feeder.finished(20s));
    helper.closeInput();
    EXPECT_EQ(helper.readLine(), std::nullopt);
    EXPECT_EQ(helper.waitExit(), 0);
}

TEST(HostileInput, ABrokerThatStopsReadingMidStreamGetsOneLogLineAndAnExit) {
    Stream stream;
    auto mebibyte = std::make_shared<const std::string>(maxLine, 'm');
    for (int i = 0; i < 2000; ++i) stream.addRequest();
    for (int i = 0; i < 20; ++i)
        stream.add(R"({"id":"m","op":"status","args":{"text":")", mebibyte, "\"}}\n",
                   withNullId(overLimit), "1 MiB string value");
    for (int i = 0; i < 2000; ++i) stream.addRequest();

    HelperProcess helper;
    Feeder feeder(helper, stream);
    ASSERT_TRUE(helper.readLine());  // ready
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(helper.readLine());
    // Thousands of answers are still to come when the broker goes away.
    helper.closeOutput();

    EXPECT_EQ(helper.waitExit(), 0);
    std::string log = helper.readErrors();
    std::size_t lines = 0, gone = 0;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        EXPECT_EQ(line.rfind("[quillmere-helper] ", 0), 0u) << line;
        ++lines;
        gone += line.find("the broker has gone") != std::string::npos;
        at = end + 1;
    }
    EXPECT_EQ(gone, 1u) << log;
    EXPECT_EQ(lines, 2u) << log;  // the ready line and the one about the broker
}

}  // namespace
}  // namespace quill::testing
