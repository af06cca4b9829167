// Request lines: every line becomes a Request or the exact failure, whatever
// its bytes. Also the argument readers and character counting they rely on.
#include <functional>
#include <random>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/desktop/args.h"
#include "core/desktop/text.h"
#include "core/request.h"
#include "core/wire.h"
#include "refusal_message.h"

namespace quill {
namespace {

const std::string notJson = "a request is one JSON object per line";
const std::string badId = "id must be a string of 1-64 characters";

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Parses a line that must fail and checks everything the answer carries.
void expectFailure(std::string_view line, const std::optional<std::string>& id,
                   const std::string& message, ErrorCode code = ErrorCode::badRequest,
                   const std::string& label = "") {
    ParseOutcome outcome = parseRequest(line);
    const auto* failure = std::get_if<ParseFailure>(&outcome);
    ASSERT_NE(failure, nullptr) << label << " was accepted";
    EXPECT_EQ(failure->id, id) << label;
    EXPECT_EQ(failure->error.code(), code) << label;
    EXPECT_EQ(failure->error.message(), message) << label;
    EXPECT_EQ(failure->error.status(), ResultStatus::refused) << label;
    EXPECT_TRUE(failure->error.details().is_object() && failure->error.details().empty()) << label;
}

Request expectRequest(std::string_view line, const std::string& label = "") {
    ParseOutcome outcome = parseRequest(line);
    if (auto* failure = std::get_if<ParseFailure>(&outcome)) {
        ADD_FAILURE() << label << " failed: " << failure->error.description();
        return Request{};
    }
    return std::move(std::get<Request>(outcome));
}

// --- operations -----------------------------------------------------------

TEST(OpTest, SixteenOperationsByExactWireName) {
    const std::vector<std::string> names = {
        "hello",     "permissions",  "displays", "classify",  "configure",  "lease",
        "status",    "act",          "shutdown", "observe",   "screenshot", "request_permission",
        "list_apps", "list_windows", "open_app", "site_watch"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto op = opFromWire(names[i]);
        ASSERT_TRUE(op) << names[i];
        EXPECT_EQ(static_cast<std::size_t>(*op), i);
        EXPECT_EQ(wireName(*op), names[i]);
    }
    for (const char* other : {"Hello", "list-apps", "listApps", "hello ", ""})
        EXPECT_EQ(opFromWire(other), std::nullopt) << other;
}

// --- the checks of parseRequest, in order --------------------------------

struct FailureCase {
    const char* name;
    std::string line;
    std::optional<std::string> id;
    std::string message;
    ErrorCode code = ErrorCode::badRequest;
};

TEST(ParseRequestTest, FailuresCarryExactMessagesAndIds) {
    const std::string id65 = repeat("x", 65);
    const FailureCase cases[] = {
        {"array", "[1]", std::nullopt, notJson},
        {"bare number", "5", std::nullopt, notJson},
        {"string", R"("hello")", std::nullopt, notJson},
        {"null", "null", std::nullopt, notJson},
        {"empty", "", std::nullopt, notJson},
        {"unclosed", R"({"id":"a","op":"hello")", std::nullopt, notJson},
        {"trailing text", R"({"id":"a","op":"hello"} x)", std::nullopt, notJson},
        {"two objects", R"({"id":"a","op":"hello"}{})", std::nullopt, notJson},
        {"comment", R"({"id":"a","op":"hello"} // hi)", std::nullopt, notJson},
        {"single quotes", R"({'id':'a','op':'hello'})", std::nullopt, notJson},
        {"trailing comma", R"({"id":"a","op":"hello",})", std::nullopt, notJson},
        {"id of 65", R"({"id":")" + id65 + R"(","op":"hello"})", std::nullopt, badId},
        {"empty id", R"({"id":"","op":"hello"})", std::nullopt, badId},
        {"numeric id", R"({"id":7,"op":"hello"})", std::nullopt, badId},
        {"missing id", R"({"op":"hello"})", std::nullopt, badId},
        {"null id", R"({"id":null,"op":"hello"})", std::nullopt, badId},
        {"id before op", R"({"op":"nope"})", std::nullopt, badId},
        {"null op", R"({"id":"a","op":null})", "a", "op is missing"},
        {"missing op", R"({"id":"a"})", "a", "op is missing"},
        {"numeric op", R"({"id":"a","op":1})", "a", "op is missing"},
        {"unknown op", R"({"id":"a","op":"Hello"})", "a", "unknown op Hello", ErrorCode::unknownOp},
        {"unknown op kept as received", R"({"id":"a","op":"list apps\n"})", "a",
         "unknown op list apps\n", ErrorCode::unknownOp},
        {"op before args", R"({"id":"a","op":"x","args":[]})", "a", "unknown op x",
         ErrorCode::unknownOp},
        {"args array", R"({"id":"a","op":"hello","args":[]})", "a", "args must be an object"},
        {"args string", R"({"id":"a","op":"hello","args":"x"})", "a", "args must be an object"},
        {"args false", R"({"id":"a","op":"status","args":false})", "a", "args must be an object"},
    };
    for (const auto& c : cases) expectFailure(c.line, c.id, c.message, c.code, c.name);
}

TEST(ParseRequestTest, LineSizeLimitCountsBytes) {
    const std::string head = R"({"id":"a","op":"hello"})";
    std::string exact = head + std::string(maxLineBytes - head.size(), ' ');
    ASSERT_EQ(exact.size(), 1048576u);
    EXPECT_EQ(expectRequest(exact, "exactly 1 MiB").op, Op::hello);
    expectFailure(exact + " ", std::nullopt, "line is over 1048576 bytes");
    // The size check comes first, even for a line that is not JSON at all.
    expectFailure(std::string(maxLineBytes + 1, '['), std::nullopt, "line is over 1048576 bytes");
}

TEST(ParseRequestTest, IdsCountCharactersNotBytes) {
    struct IdCase {
        const char* name;
        std::string id;
        bool accepted;
    };
    const IdCase cases[] = {
        {"64 ASCII", repeat("a", 64), true},
        {"64 precomposed accents", repeat("é", 64), true},
        {"64 decomposed accents", repeat("e\u0301", 64), true},
        {"64 family emoji", repeat("👨‍👩‍👧", 64), true},
        {"64 flags", repeat("🇲🇾", 64), true},
        {"64 CR LF pairs", repeat("\\r\\n", 64), true},
        {"65 decomposed accents", repeat("e\u0301", 65), false},
        {"65 CJK", repeat("你", 65), false},
        {"escaped NUL is a character", "a\\u0000b", true},
    };
    for (const auto& c : cases) {
        std::string line = R"({"id":")" + c.id + R"(","op":"hello"})";
        if (c.accepted) {
            EXPECT_FALSE(expectRequest(line, c.name).id.empty()) << c.name;
        } else {
            expectFailure(line, std::nullopt, badId, ErrorCode::badRequest, c.name);
        }
    }
    EXPECT_EQ(expectRequest(R"({"id":"a\u0000b","op":"hello"})").id, std::string("a\0b", 3));
}

struct ValidCase {
    const char* name;
    std::string line;
    Op op;
};

TEST(ParseRequestTest, ValidLinesBecomeRequests) {
    const ValidCase cases[] = {
        {"no args", R"({"id":"a","op":"hello"})", Op::hello},
        {"null args", R"({"id":"a","op":"status","args":null})", Op::status},
        {"extra keys ignored", R"({"op":"shutdown","v":2,"id":"a","args":{"x":1}})", Op::shutdown},
        {"classify reads its own args", R"({"id":"a","op":"classify","args":{"label":5}})",
         Op::classify},
        {"observe limits",
         R"({"id":"a","op":"observe","args":{"windowId":"w1","maxDepth":200.0,"maxNodes":1e2}})",
         Op::observe},
        {"observe null limits",
         R"({"id":"a","op":"observe","args":{"windowId":"w1","maxDepth":null,"maxNodes":null}})",
         Op::observe},
        {"observe lowest limits",
         R"({"id":"a","op":"observe","args":{"windowId":"w1","maxDepth":1,"maxNodes":20000}})",
         Op::observe},
        {"screenshot", R"({"id":"a","op":"screenshot","args":{"windowId":"w1","maxWidth":64}})",
         Op::screenshot},
        {"screenshot widest",
         R"({"id":"a","op":"screenshot","args":{"windowId":"w1","maxWidth":8192}})",
         Op::screenshot},
        {"request_permission", R"({"id":"a","op":"request_permission","args":{"name":"x"}})",
         Op::requestPermission},
        {"site_watch off", R"({"id":"a","op":"site_watch","args":{"on":false}})", Op::siteWatch},
        {"configure empty", R"({"id":"a","op":"configure","args":{"blockedApps":[]}})",
         Op::configure},
        {"configure both platforms",
         R"({"id":"a","op":"configure","args":{"blockedApps":[{"platform":"macos","bundleId":"com.x.Y"},{"platform":"windows","exePath":"C:\\X.exe"}]}})",
         Op::configure},
        {"lease acquire", R"({"id":"a","op":"lease","args":{"op":"acquire","leaseId":"L"}})",
         Op::lease},
        {"lease release", R"({"id":"a","op":"lease","args":{"op":"release","leaseId":"L"}})",
         Op::lease},
        {"list_windows pid -1", R"({"id":"a","op":"list_windows","args":{"pid":-1}})",
         Op::listWindows},
        {"list_windows pid -0", R"({"id":"a","op":"list_windows","args":{"pid":-0}})",
         Op::listWindows},
        {"list_windows pid -0.0", R"({"id":"a","op":"list_windows","args":{"pid":-0.0}})",
         Op::listWindows},
        {"list_windows pid null", R"({"id":"a","op":"list_windows","args":{"pid":null}})",
         Op::listWindows},
        {"list_windows no pid", R"({"id":"a","op":"list_windows"})", Op::listWindows},
        {"list_apps", R"({"id":"a","op":"list_apps"})", Op::listApps},
        {"whitespace around", " \t{\"id\":\"a\",\"op\":\"displays\"}\r\n ", Op::displays},
        {"leading byte order mark", "\xEF\xBB\xBF{\"id\":\"a\",\"op\":\"permissions\"}",
         Op::permissions},
        {"tiny number underflows to zero",
         R"({"id":"a","op":"list_windows","args":{"pid":1e-400}})", Op::listWindows},
    };
    for (const auto& c : cases) {
        Request request = expectRequest(c.line, c.name);
        EXPECT_EQ(request.op, c.op) << c.name;
        EXPECT_EQ(request.id, "a") << c.name;
        EXPECT_TRUE(request.args.is_object()) << c.name;
        EXPECT_FALSE(request.get<ActRequest>()) << c.name;
        EXPECT_FALSE(request.get<OpenAppRequest>()) << c.name;
    }
}

TEST(ParseRequestTest, ArgsAreKeptAndDefaultToAnEmptyObject) {
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"hello"})").args, Json::object());
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"hello","args":null})").args, Json::object());
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"hello","args":{"protocol":1}})").args,
              (Json{{"protocol", 1}}));
}

TEST(ValidateTest, PerOperationFailures) {
    auto line = [](const char* op, const std::string& args) {
        return std::string(R"({"id":"r","op":")") + op + R"(","args":)" + args + "}";
    };
    const std::string depth = "maxDepth must be an integer in 1...200";
    const std::string window = "windowId must be a string of 1-64 characters";
    const std::string on = "on must be true or false";
    const std::string blocked = "blockedApps holds an invalid app identity";
    const FailureCase cases[] = {
        {"maxDepth 0", line("observe", R"({"windowId":"w","maxDepth":0})"), "r", depth},
        {"maxDepth 201", line("observe", R"({"windowId":"w","maxDepth":201})"), "r", depth},
        {"maxDepth 2.5", line("observe", R"({"windowId":"w","maxDepth":2.5})"), "r", depth},
        {"maxDepth true", line("observe", R"({"windowId":"w","maxDepth":true})"), "r", depth},
        {"maxDepth string", line("observe", R"({"windowId":"w","maxDepth":"5"})"), "r", depth},
        {"maxDepth -0", line("observe", R"({"windowId":"w","maxDepth":-0})"), "r", depth},
        {"maxDepth 1e15", line("observe", R"({"windowId":"w","maxDepth":1e15})"), "r", depth},
        {"maxNodes 20001", line("observe", R"({"windowId":"w","maxNodes":20001})"), "r",
         "maxNodes must be an integer in 1...20000"},
        {"observe windowId first", line("observe", R"({"maxDepth":0})"), "r", window},
        {"observe empty windowId", line("observe", R"({"windowId":""})"), "r", window},
        {"observe windowId 65", line("observe", R"({"windowId":")" + repeat("w", 65) + "\"}"), "r",
         window},
        {"observe numeric windowId", line("observe", R"({"windowId":42})"), "r", window},
        {"maxDepth before maxNodes",
         line("observe", R"({"windowId":"w","maxDepth":0,"maxNodes":0})"), "r", depth},
        {"screenshot maxWidth 63", line("screenshot", R"({"windowId":"w","maxWidth":63})"), "r",
         "maxWidth must be an integer in 64...8192"},
        {"screenshot maxWidth 8193", line("screenshot", R"({"windowId":"w","maxWidth":8193})"), "r",
         "maxWidth must be an integer in 64...8192"},
        {"screenshot no windowId", line("screenshot", "{}"), "r", window},
        {"request_permission", line("request_permission", "{}"), "r",
         "name must be a string of 1-64 characters"},
        {"site_watch 1", line("site_watch", R"({"on":1})"), "r", on},
        {"site_watch missing", line("site_watch", "{}"), "r", on},
        {"site_watch string", line("site_watch", R"({"on":"true"})"), "r", on},
        {"site_watch null", line("site_watch", R"({"on":null})"), "r", on},
        {"site_watch no args", R"({"id":"r","op":"site_watch"})", "r", on},
        {"configure missing", line("configure", "{}"), "r", "blockedApps must be an array"},
        {"configure object", line("configure", R"({"blockedApps":{}})"), "r",
         "blockedApps must be an array"},
        {"configure number entry", line("configure", R"({"blockedApps":[1]})"), "r", blocked},
        {"configure empty entry", line("configure", R"({"blockedApps":[{}]})"), "r", blocked},
        {"configure android entry",
         line("configure", R"({"blockedApps":[{"platform":"macos"},{"platform":"android"}]})"), "r",
         blocked},
        {"lease capital A", line("lease", R"({"op":"Acquire","leaseId":"L"})"), "r",
         "lease op is acquire or release"},
        {"lease no op", line("lease", R"({"leaseId":"L"})"), "r", "lease op is acquire or release"},
        {"lease no leaseId", line("lease", R"({"op":"acquire"})"), "r",
         "leaseId must be a string of 1-128 characters"},
        {"lease long leaseId",
         line("lease", R"({"op":"release","leaseId":")" + repeat("L", 129) + "\"}"), "r",
         "leaseId must be a string of 1-128 characters"},
        {"list_windows string pid", line("list_windows", R"({"pid":"12"})"), "r",
         "pid must be an integer"},
        {"list_windows fractional pid", line("list_windows", R"({"pid":1.5})"), "r",
         "pid must be an integer"},
        {"list_windows boolean pid", line("list_windows", R"({"pid":true})"), "r",
         "pid must be an integer"},
        {"act without args", R"({"id":"r","op":"act"})", "r", "act needs an envelope"},
        {"open_app without args", R"({"id":"r","op":"open_app"})", "r",
         "open_app needs an envelope"},
    };
    for (const auto& c : cases) expectFailure(c.line, c.id, c.message, c.code, c.name);
}

TEST(ValidateTest, ActAndOpenAppFillTheirTypedParts) {
    Request act = expectRequest(
        R"({"id":"s1","op":"act","args":{"envelope":{"runId":"r","stepId":"s","idempotencyKey":"k",)"
        R"("leaseId":"L","windowId":"w7","observationVersion":"o3-0123456789abcdef",)"
        R"("expiresAt":"2024-05-01T09:30:05Z","clearedKinds":["money"]},)"
        R"("action":{"type":"click","point":{"x":10,"y":20}}}})");
    ASSERT_TRUE(act.get<ActRequest>());
    EXPECT_FALSE(act.get<OpenAppRequest>());
    EXPECT_EQ(act.get<ActRequest>()->envelope.windowId, "w7");
    EXPECT_EQ(act.get<ActRequest>()->envelope.observationEpoch(), 3);
    EXPECT_EQ(act.get<ActRequest>()->action.type, ActionType::click);
    EXPECT_EQ(act.get<ActRequest>()->action.point, (Point{10, 20}));

    Request open = expectRequest(
        R"({"id":"s2","op":"open_app","args":{"bundleId":"com.apple.TextEdit","envelope":)"
        R"({"runId":"r","stepId":"s","idempotencyKey":"k","leaseId":"L","expiresAt":"2024-05-01T09:30:05Z"}}})");
    ASSERT_TRUE(open.get<OpenAppRequest>());
    EXPECT_FALSE(open.get<ActRequest>());
    EXPECT_EQ(open.get<OpenAppRequest>()->bundleId, "com.apple.TextEdit");
}

TEST(ValidateTest, EnvelopeFailuresKeepTheirMessageAndTheId) {
    expectFailure(R"({"id":"s1","op":"act","args":{"envelope":[],"action":{"type":"press"}}})",
                  "s1", "act needs an envelope");
    expectFailure(R"({"id":"s2","op":"open_app","args":{"envelope":{},"bundleId":"x"}})", "s2",
                  "bundleId must look like com.example.App");
}

// --- bad input: never a throw, never a crash ----------------------------

TEST(ParseRequestBadInputTest, MegabyteOfNestedBrackets) {
    std::string open(maxLineBytes, '[');
    EXPECT_NO_THROW(expectFailure(open, std::nullopt, notJson));
    std::string balanced = std::string(maxLineBytes / 2, '[') + std::string(maxLineBytes / 2, ']');
    EXPECT_NO_THROW(expectFailure(balanced, std::nullopt, notJson));
    std::string objects = repeat(R"({"a":)", maxLineBytes / 5);
    EXPECT_NO_THROW(expectFailure(objects, std::nullopt, notJson));
}

// A request whose args hold `levels` nested arrays under `key`, padded to fit one line.
std::string deepArgsLine(const std::string& op, const std::string& key, std::size_t levels) {
    return R"({"id":"d","op":")" + op + R"(","args":{")" + key + "\":" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
}

TEST(ParseRequestBadInputTest, DeepNestingInsideArgs) {
    const std::size_t levels = (maxLineBytes - 100) / 2;
    Request hello = expectRequest(deepArgsLine("hello", "x", levels));
    EXPECT_EQ(hello.op, Op::hello);
    // Answering with such a value must not overflow the stack either.
    EXPECT_NE(
        Wire::encode(Wire::response(hello.id, std::move(hello.args))).find("unencodable output"),
        std::string::npos);

    expectFailure(deepArgsLine("observe", "windowId", levels), "d",
                  "windowId must be a string of 1-64 characters");
    expectFailure(deepArgsLine("configure", "blockedApps", levels), "d",
                  "blockedApps holds an invalid app identity");
    expectFailure(deepArgsLine("act", "envelope", levels), "d", "act needs an envelope");
    expectFailure(R"({"id":"d","op":"act","args":{"action":{"type":"press"},)"
                  R"("envelope":{"observationVersion":"o1-0123456789abcdef",)"
                  R"("expiresAt":"2024-05-01T09:30:05Z","app":)" +
                      std::string(levels - 100, '[') + std::string(levels - 100, ']') + "}}}",
                  "d", "envelope.app is not an app identity");
}

TEST(ParseRequestBadInputTest, InvalidUtf8AndNulBytes) {
    const FailureCase cases[] = {
        {"invalid byte in id", "{\"id\":\"a\xff\",\"op\":\"hello\"}", std::nullopt, notJson},
        {"invalid byte in op", "{\"id\":\"a\",\"op\":\"hel\xc0lo\"}", std::nullopt, notJson},
        {"overlong slash", "{\"id\":\"a\",\"op\":\"hello\",\"args\":{\"p\":\"\xc0\xaf\"}}",
         std::nullopt, notJson},
        {"encoded surrogate", "{\"id\":\"\xed\xa0\x80\",\"op\":\"hello\"}", std::nullopt, notJson},
        {"truncated sequence at the end", "{\"id\":\"a\",\"op\":\"hello\"}\xe4\xbd", std::nullopt,
         notJson},
        {"lone continuation byte outside strings", "{\"id\":\"a\",\x80\"op\":\"hello\"}",
         std::nullopt, notJson},
        {"escaped lone surrogate", R"({"id":"\ud800","op":"hello"})", std::nullopt, notJson},
        {"NUL after the object", std::string("{\"id\":\"a\",\"op\":\"hello\"}\0", 24), std::nullopt,
         notJson},
        {"NUL then more text", std::string("{\"id\":\"a\",\"op\":\"hello\"}\0{\"x\":1}", 31),
         std::nullopt, notJson},
        {"NUL inside a string", std::string("{\"id\":\"a\0\",\"op\":\"hello\"}", 24), std::nullopt,
         notJson},
        {"NUL between members", std::string("{\"id\":\"a\",\0\"op\":\"hello\"}", 24), std::nullopt,
         notJson},
        {"only a NUL", std::string(1, '\0'), std::nullopt, notJson},
        {"raw control character in a string", "{\"id\":\"a\x01\",\"op\":\"hello\"}", std::nullopt,
         notJson},
    };
    for (const auto& c : cases) {
        EXPECT_NO_THROW(expectFailure(c.line, c.id, c.message, c.code, c.name)) << c.name;
    }
}

TEST(ParseRequestBadInputTest, HugeAndOddNumbers) {
    const FailureCase cases[] = {
        {"1e400 in args", R"({"id":"a","op":"hello","args":{"x":1e400}})", std::nullopt, notJson},
        {"-1e400 in args", R"({"id":"a","op":"hello","args":{"x":-1e400}})", std::nullopt, notJson},
        {"1e400 as id", R"({"id":1e400,"op":"hello"})", std::nullopt, notJson},
        {"-0 as id", R"({"id":-0,"op":"hello"})", std::nullopt, badId},
        {"-0 as maxNodes", R"({"id":"a","op":"observe","args":{"windowId":"w","maxNodes":-0}})",
         "a", "maxNodes must be an integer in 1...20000"},
        {"huge integer as pid",
         R"({"id":"a","op":"list_windows","args":{"pid":123456789012345678901234567890}})", "a",
         "pid must be an integer"},
        {"leading zero", R"({"id":"a","op":"list_windows","args":{"pid":01}})", std::nullopt,
         notJson},
        {"NaN literal", R"({"id":"a","op":"list_windows","args":{"pid":NaN}})", std::nullopt,
         notJson},
        {"Infinity literal", R"({"id":"a","op":"list_windows","args":{"pid":Infinity}})",
         std::nullopt, notJson},
    };
    for (const auto& c : cases)
        EXPECT_NO_THROW(expectFailure(c.line, c.id, c.message, c.code, c.name)) << c.name;
}

TEST(ParseRequestBadInputTest, MegabyteStringValues) {
    const std::size_t size = maxLineBytes - 200;
    expectFailure(
        R"({"id":"a","op":"observe","args":{"windowId":")" + std::string(size, 'w') + "\"}}", "a",
        "windowId must be a string of 1-64 characters");
    // Non-ASCII text goes through the grapheme counter, which must stop early.
    expectFailure(
        R"({"id":"a","op":"observe","args":{"windowId":")" + repeat("é", size / 2) + "\"}}", "a",
        "windowId must be a string of 1-64 characters");
    expectFailure(R"({"id":")" + repeat("你", size / 3) + R"(","op":"hello"})", std::nullopt,
                  badId);
    expectFailure(R"({"id":"a","op":"unknown)" + std::string(size, 'x') + R"("})", "a",
                  "unknown op unknown" + std::string(size, 'x'), ErrorCode::unknownOp);
    // A large value under a key nobody reads is fine.
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"hello","args":{"note":")" + std::string(size, 'n') +
                            "\"}}")
                  .op,
              Op::hello);
}

TEST(ParseRequestBadInputTest, DuplicateKeysTakeTheLastValue) {
    EXPECT_EQ(expectRequest(R"({"id":"a","id":"b","op":"hello"})").id, "b");
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"nope","op":"status"})").op, Op::status);
    expectFailure(R"({"id":"a","op":"hello","id":7})", std::nullopt, badId);
    expectFailure(R"({"id":"a","op":"site_watch","args":{"on":true,"on":1}})", "a",
                  "on must be true or false");
    EXPECT_EQ(expectRequest(R"({"id":"a","op":"hello","args":[],"args":{}})").args, Json::object());
}

// Small deterministic mutation fuzzer: flipped, dropped and inserted bytes of
// real request lines must still give an outcome, never a throw or a crash.
TEST(ParseRequestBadInputTest, MutatedLinesNeverThrow) {
    const std::string seeds[] = {
        R"({"id":"a","op":"observe","args":{"windowId":"w1","maxDepth":3}})",
        R"({"id":"é","op":"act","args":{"envelope":{"runId":"r","stepId":"s","idempotencyKey":"k","leaseId":"L","windowId":"w","observationVersion":"o1-0123456789abcdef","expiresAt":"2024-05-01T09:30:05Z","app":{"platform":"macos"}},"action":{"type":"menu","menuPath":["File","Save"],"modifiers":["cmd"]}}})",
        R"({"id":"b","op":"open_app","args":{"bundleId":"com.a.B","envelope":{"runId":"r","stepId":"s","idempotencyKey":"k","leaseId":"L","expiresAt":"2024-05-01T09:30:05+02:00","clearedKinds":["unknown"]}}})",
    };
    std::mt19937 rng(20240501);
    const char interesting[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '\xff', '\xc3', '9'};
    for (int round = 0; round < 3000; ++round) {
        std::string line = seeds[round % 3];
        for (int edits = 1 + round % 4; edits > 0; --edits) {
            std::size_t at = rng() % line.size();
            char byte = rng() % 2 ? interesting[rng() % sizeof interesting]
                                  : static_cast<char>(rng() % 256);
            switch (rng() % 3) {
                case 0:
                    line[at] = byte;
                    break;
                case 1:
                    line.erase(at, 1);
                    break;
                default:
                    line.insert(at, 1, byte);
                    break;
            }
            if (line.empty()) line = "{";
        }
        ParseOutcome outcome;
        ASSERT_NO_THROW(outcome = parseRequest(line)) << line;
        if (auto* failure = std::get_if<ParseFailure>(&outcome)) {
            EXPECT_EQ(failure->error.status(), ResultStatus::refused);
            EXPECT_TRUE(failure->error.code() == ErrorCode::badRequest ||
                        failure->error.code() == ErrorCode::unknownOp);
            EXPECT_FALSE(failure->error.message().empty());
        }
    }
}

// --- argument readers -----------------------------------------------------

struct ReaderCase {
    const char* json;  // nullptr stands for a missing value
    std::optional<std::int64_t> asInt;
    std::optional<double> asDouble;
    std::optional<bool> asBool;
};

TEST(ArgsTest, ReadersJudgeJsonTypesExactly) {
    const ReaderCase cases[] = {
        {"3", 3, 3.0, std::nullopt},
        {"3.0", 3, 3.0, std::nullopt},
        {"1e2", 100, 100.0, std::nullopt},
        {"3.5", std::nullopt, 3.5, std::nullopt},
        {"-2.5", std::nullopt, -2.5, std::nullopt},
        {"999999999999999", 999999999999999, 999999999999999.0, std::nullopt},
        {"-999999999999999", -999999999999999, -999999999999999.0, std::nullopt},
        {"999999999999999.0", 999999999999999, 999999999999999.0, std::nullopt},
        {"1000000000000000", std::nullopt, 1e15, std::nullopt},
        {"-1000000000000000", std::nullopt, -1e15, std::nullopt},
        {"1e15", std::nullopt, 1e15, std::nullopt},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0, std::nullopt},
        {"-0", 0, 0.0, std::nullopt},
        {"-0.0", 0, -0.0, std::nullopt},
        {"true", std::nullopt, std::nullopt, true},
        {"false", std::nullopt, std::nullopt, false},
        {"\"3\"", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {nullptr, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json parsed = c.json ? Json::parse(c.json) : Json();
        const Json* value = c.json ? &parsed : nullptr;
        const char* label = c.json ? c.json : "(missing)";
        EXPECT_EQ(Args::asInt(value), c.asInt) << label;
        EXPECT_EQ(Args::asDouble(value), c.asDouble) << label;
        EXPECT_EQ(Args::asBool(value), c.asBool) << label;
        EXPECT_EQ(Args::isBool(value), c.asBool.has_value()) << label;
    }
}

TEST(ArgsTest, KeyedReadersAcceptAndRefuseExactly) {
    const Json args = {{"s", "abc"},
                       {"e", ""},
                       {"n", nullptr},
                       {"i", 5},
                       {"f", 5.5},
                       {"t", true},
                       {"accents", "e\u0301e\u0301"}};
    EXPECT_EQ(Args::requireString(args, "s", 3), "abc");
    EXPECT_EQ(Args::requireString(args, "accents", 2), "e\u0301e\u0301");
    EXPECT_EQ(Args::optionalString(args, "e", 0), "");
    EXPECT_EQ(Args::optionalString(args, "n", 1), std::nullopt);
    EXPECT_EQ(Args::optionalString(args, "missing", 1), std::nullopt);
    EXPECT_EQ(Args::optionalInt(args, "i", 5, 5), 5);
    EXPECT_EQ(Args::optionalInt(args, "n", 1, 2), std::nullopt);
    EXPECT_EQ(Args::optionalInt(args, "missing", 1, 2), std::nullopt);

    const std::string sMax2 = "s must be a string of 1-2 characters";
    EXPECT_EQ(refusalMessage([&] { Args::requireString(args, "s", 2); }), sMax2);
    EXPECT_EQ(refusalMessage([&] { Args::requireString(args, "e", 2); }),
              "e must be a string of 1-2 characters");
    EXPECT_EQ(refusalMessage([&] { Args::requireString(args, "n", 2); }),
              "n must be a string of 1-2 characters");
    EXPECT_EQ(refusalMessage([&] { Args::requireString(args, "missing", 9); }),
              "missing must be a string of 1-9 characters");
    EXPECT_EQ(refusalMessage([&] { Args::requireString(Json::array(), "s", 2); }), sMax2);
    EXPECT_EQ(refusalMessage([&] { Args::optionalString(args, "s", 2); }),
              "s must be a string of at most 2 characters");
    EXPECT_EQ(refusalMessage([&] { Args::optionalString(args, "i", 2); }),
              "i must be a string of at most 2 characters");
    EXPECT_EQ(refusalMessage([&] { Args::optionalInt(args, "i", 6, 9); }),
              "i must be an integer in 6...9");
    EXPECT_EQ(refusalMessage([&] { Args::optionalInt(args, "f", 1, 9); }),
              "f must be an integer in 1...9");
    EXPECT_EQ(refusalMessage([&] { Args::optionalInt(args, "t", 0, 1); }),
              "t must be an integer in 0...1");
    EXPECT_EQ(refusalMessage([&] { Args::optionalInt(args, "s", -5, -1); }),
              "s must be an integer in -5...-1");
}

// --- character counting ---------------------------------------------------

TEST(TextTest, CountsExtendedGraphemeClusters) {
    struct CountCase {
        const char* text;
        std::size_t clusters;
    };
    const CountCase cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"é", 1},
        {"e\u0301", 1},
        {"e\u0301\u0302\u0303", 1},
        {"🇲🇾🇨🇳", 2},
        {"👨‍👩‍👧‍👦", 1},
        {"👍🏽", 1},
        {"\u1100\u1161\u11A8", 1},
        {"你好", 2},
        {"a\xff\x62", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.clusters) << c.text;
        EXPECT_TRUE(graphemeCountAtMost(c.text, c.clusters)) << c.text;
        if (c.clusters > 0) {
            EXPECT_FALSE(graphemeCountAtMost(c.text, c.clusters - 1)) << c.text;
        }
    }
}

}  // namespace
}  // namespace quill
