// Output lines byte for byte, the error record, and wire times.
#include <pthread.h>

#include <cmath>
#include <limits>
#include <string>

#include <date/date.h>
#include <gtest/gtest.h>

#include "core/desktop/helper_error.h"
#include "core/wire.h"

namespace quill {
namespace {

using namespace std::chrono_literals;

TimePoint at(date::sys_days day, std::chrono::milliseconds sinceMidnight) {
    return TimePoint(day.time_since_epoch() + sinceMidnight);
}

const TimePoint may1st = at(date::year{2024} / 5 / 1, 9h + 30min + 5s);

// --- enumerations ---------------------------------------------------------

TEST(ErrorCodeTest, EveryCodeRoundTripsThroughItsWireName) {
    const std::vector<std::string> names = {
        "bad_request",        "unknown_op",       "protocol_mismatch",
        "permission_missing", "window_not_found", "element_not_found",
        "stale_observation",  "expired",          "lease_required",
        "human_takeover",     "screen_locked",    "secure_desktop",
        "not_injectable",     "secure_field",     "commit_not_cleared",
        "app_blocked",        "target_mismatch",  "target_not_frontmost",
        "action_unsupported", "action_failed",    "capture_failed",
        "internal",           "focus_moved",      "target_moved"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto code = errorCodeFromWire(names[i]);
        ASSERT_TRUE(code) << names[i];
        EXPECT_EQ(static_cast<std::size_t>(*code), i) << names[i];
        EXPECT_EQ(wireName(*code), names[i]);
    }
    EXPECT_EQ(errorCodeFromWire("Bad_Request"), std::nullopt);
    EXPECT_EQ(errorCodeFromWire(""), std::nullopt);
}

TEST(ResultStatusTest, AllFiveStatusesRoundTripThroughTheirWireNames) {
    const std::vector<std::string> names = {"executed", "refused", "failed", "interrupted",
                                            "uncertain"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto status = resultStatusFromWire(names[i]);
        ASSERT_TRUE(status) << names[i];
        EXPECT_EQ(static_cast<std::size_t>(*status), i);
        EXPECT_EQ(wireName(*status), names[i]);
    }
    EXPECT_EQ(resultStatusFromWire("Executed"), std::nullopt);
}

// --- HelperError ----------------------------------------------------------

TEST(HelperErrorTest, JsonHasDetailsOnlyWhenTheyHoldAKeyAndNeverTheStatus) {
    HelperError plain(ErrorCode::expired, "the step has expired", ResultStatus::refused);
    EXPECT_EQ(plain.json(), (Json{{"code", "expired"}, {"message", "the step has expired"}}));

    HelperError stale(ErrorCode::staleObservation, "the window changed", ResultStatus::refused,
                      Json{{"current", "o3-00112233445566ff"}});
    EXPECT_EQ(Wire::encode(stale.json()),
              R"({"code":"stale_observation","details":{"current":"o3-00112233445566ff"},)"
              R"("message":"the window changed"})");
}

TEST(HelperErrorTest, DescriptionIsCodeColonMessage) {
    auto error = HelperError::badRequest("id must be a string of 1-64 characters");
    EXPECT_EQ(error.description(), "bad_request: id must be a string of 1-64 characters");
    EXPECT_STREQ(error.what(), "bad_request: id must be a string of 1-64 characters");
    EXPECT_EQ(error.status(), ResultStatus::refused);
    EXPECT_TRUE(error.details().is_object());
    EXPECT_TRUE(error.details().empty());
}

TEST(HelperErrorTest, NonObjectDetailsBecomeEmpty) {
    HelperError error(ErrorCode::internal, "x", ResultStatus::failed, Json::array({1}));
    EXPECT_EQ(error.json(), (Json{{"code", "internal"}, {"message", "x"}}));
}

// --- one test per line shape ----------------------------------------------

TEST(WireLineTest, SuccessResponse) {
    Json result = {
        {"url", "https://example.com/a/b"}, {"count", 2}, {"nested", {{"z", 1}, {"a", true}}}};
    EXPECT_EQ(Wire::encode(Wire::response(std::string("r-1"), result)),
              R"({"id":"r-1","ok":true,"result":{"count":2,"nested":{"a":true,"z":1},)"
              R"("url":"https://example.com/a/b"}})");
}

TEST(WireLineTest, ErrorResponseWithId) {
    HelperError error(ErrorCode::protocolMismatch, "this helper speaks protocol 1",
                      ResultStatus::refused, Json{{"helper", 1}});
    EXPECT_EQ(Wire::encode(Wire::response(std::string("h"), error)),
              R"({"error":{"code":"protocol_mismatch","details":{"helper":1},)"
              R"("message":"this helper speaks protocol 1"},"id":"h","ok":false})");
}

TEST(WireLineTest, ErrorResponseWithoutIdWritesNull) {
    auto error = HelperError::badRequest("a request is one JSON object per line");
    EXPECT_EQ(
        Wire::encode(Wire::response(std::nullopt, error)),
        R"({"error":{"code":"bad_request","message":"a request is one JSON object per line"},)"
        R"("id":null,"ok":false})");
}

TEST(WireLineTest, Event) {
    TimePoint when = at(date::year{2024} / 5 / 1, 9h + 30min + 5s + 250ms);
    EXPECT_EQ(
        Wire::encode(Wire::event("human_input", Json{{"leaseId", "L/1"}}, when)),
        R"({"at":"2024-05-01T09:30:05.250Z","data":{"leaseId":"L/1"},"event":"human_input"})");
}

TEST(WireLineTest, EventWithEmptyData) {
    EXPECT_EQ(Wire::encode(Wire::event("screen_locked", jsonObject(), may1st)),
              R"({"at":"2024-05-01T09:30:05.000Z","data":{},"event":"screen_locked"})");
}

TEST(WireLineTest, UnencodableValueGivesTheFallbackLine) {
    Json result = {{"x", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(Wire::encode(Wire::response(std::string("a"), result)),
              R"({"error":{"code":"internal","message":"unencodable output: non-finite number"},)"
              R"("id":null,"ok":false})");
}

// --- encoding rules -------------------------------------------------------

struct EncodeCase {
    const char* name;
    Json value;
    std::string expected;
};

TEST(WireEncodeTest, StringsAndStructure) {
    const EncodeCase cases[] = {
        {"slash unescaped", Json{{"p", "/Applications/Mail.app"}},
         R"({"p":"/Applications/Mail.app"})"},
        {"newline escaped", Json{{"t", "a\nb"}}, R"({"t":"a\nb"})"},
        {"tab, CR, quote and backslash", Json{{"t", "\t\r\"\\"}}, R"({"t":"\t\r\"\\"})"},
        {"other control bytes as \\u", Json{{"t", std::string("\x01\x1f", 2)}},
         R"({"t":"\u0001\u001f"})"},
        {"NUL inside a string", Json{{"t", std::string("a\0b", 3)}}, R"({"t":"a\u0000b"})"},
        {"non-ASCII kept as UTF-8", Json{{"t", "café 你好 🙂"}},
         R"({"t":"café 你好 🙂"})"},
        {"invalid UTF-8 replaced",
         Json{{"t", std::string("a\xff"
                                "b")}},
         "{\"t\":\"a\xEF\xBF\xBD"
         "b\"}"},
        {"invalid UTF-8 in a key replaced", Json{{std::string("k\xc3"), 1}},
         "{\"k\xEF\xBF\xBD\":1}"},
        {"keys sorted at every depth",
         Json{{"b", Json::array({Json{{"y", 1}, {"x", 2}}})}, {"a", Json{{"d", 0}, {"c", 0}}}},
         R"({"a":{"c":0,"d":0},"b":[{"x":2,"y":1}]})"},
        {"booleans and null", Json{{"f", false}, {"n", nullptr}, {"t", true}},
         R"({"f":false,"n":null,"t":true})"},
        {"negative zero and integers", Json{{"i", -3}, {"u", 7u}, {"z", -0.0}},
         R"({"i":-3,"u":7,"z":-0.0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Wire::encode(c.value), c.expected) << c.name;
}

TEST(WireEncodeTest, FloatsReadBackToTheSameDouble) {
    for (double d : {0.1, 1.0 / 3.0, 1e300, -2.5e-300, 123456789.125}) {
        std::string line = Wire::encode(Json{{"d", d}});
        EXPECT_EQ(Json::parse(line)["d"].get<double>(), d) << line;
    }
}

Json fallbackOf(const Json& value) {
    return Json::parse(Wire::encode(value));
}

void expectFallback(const Json& value, const std::string& reason) {
    Json line = fallbackOf(value);
    EXPECT_EQ(
        line,
        (Json{{"id", nullptr},
              {"ok", false},
              {"error", {{"code", "internal"}, {"message", "unencodable output: " + reason}}}}));
}

TEST(WireEncodeTest, NonFiniteNumbersAnywhereGiveTheFallback) {
    const double bad[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double d : bad) {
        expectFallback(Json{{"a", {{"b", Json::array({1, d})}}}}, "non-finite number");
    }
}

TEST(WireEncodeTest, DiscardedValueGivesTheFallback) {
    expectFallback(Json{{"a", Json(Json::value_t::discarded)}}, "discarded value");
}

Json nested(std::size_t depth) {
    Json value = Json::object();
    for (std::size_t i = 1; i < depth; ++i) {
        Json parent = Json::object();
        parent["children"] = std::move(value);
        value = std::move(parent);
    }
    return value;
}

// Events are written from threads whose stacks may be as small as 512 KiB (the
// macOS default for secondary threads); address sanitizer frames are far larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t smallStackBytes = 16 << 20;
#else
constexpr std::size_t smallStackBytes = 512 << 10;
#endif

std::string encodeOnSmallStack(const Json& value) {
    struct Job {
        const Json* value;
        std::string line;
    } job{&value, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, smallStackBytes);
    pthread_t thread;
    int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* j = static_cast<Job*>(argument);
            j->line = Wire::encode(*j->value);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(started, 0);
    if (started == 0) pthread_join(thread, nullptr);
    return job.line;
}

TEST(WireEncodeTest, NestingUpToTheLimitIsWrittenEvenOnASmallStack) {
    std::string line = encodeOnSmallStack(nested(Wire::maxEncodeDepth));
    EXPECT_EQ(line.size(), Wire::maxEncodeDepth * std::string(R"({"children":})").size() -
                               std::string(R"("children":)").size());
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(WireEncodeTest, DeeperNestingGivesTheFallbackNotAStackOverflow) {
    const std::string reason = "nesting deeper than " + std::to_string(Wire::maxEncodeDepth);
    expectFallback(nested(Wire::maxEncodeDepth + 1), reason);
    // Far deeper than any thread's stack could write recursively.
    Json deep = Json::array();
    for (int i = 0; i < 1000000; ++i) {
        Json parent = Json::array();
        parent.push_back(std::move(deep));
        deep = std::move(parent);
    }
    Json result = Json::object();
    result["result"] = std::move(deep);
    expectFallback(result, reason);
}

// --- times ----------------------------------------------------------------

TEST(WireTimeTest, WritesMillisecondsAndZ) {
    EXPECT_EQ(Wire::time(may1st), "2024-05-01T09:30:05.000Z");
    EXPECT_EQ(Wire::time(may1st + 250ms), "2024-05-01T09:30:05.250Z");
    EXPECT_EQ(Wire::time(may1st + 999999us), "2024-05-01T09:30:05.999Z");  // truncated
    EXPECT_EQ(Wire::time(TimePoint{}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Wire::time(TimePoint{} - 1ms), "1969-12-31T23:59:59.999Z");
}

struct ParseTimeCase {
    const char* text;
    std::optional<TimePoint> expected;
};

TEST(WireTimeTest, ParseTimeAcceptsBothFormsAndOffsets) {
    const ParseTimeCase cases[] = {
        {"2024-05-01T09:30:05Z", may1st},
        {"2024-05-01T09:30:05.250Z", may1st + 250ms},
        {"2024-05-01T09:30:05.2Z", may1st + 200ms},
        {"2024-05-01T09:30:05.123456789Z", may1st + 123456789ns},
        {"2024-05-01T11:30:05+02:00", may1st},
        {"2024-05-01T04:00:05-05:30", may1st},
        {"2024-05-01T09:30:05.250+00:00", may1st + 250ms},
        {"2024-05-02T00:30:05+15:00", may1st},
        {"2024-02-29T00:00:00Z", at(date::year{2024} / 2 / 29, 0ms)},
        {"2024-05-01 09:30:05Z", std::nullopt},
        {"2024-05-01T09:30:05", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01T09:30:05z", std::nullopt},
        {"2024-05-01T09:30:05.Z", std::nullopt},
        {"2024-05-01T09:30:05.1234567890Z", std::nullopt},
        {"2024-05-01T09:30:05+0200", std::nullopt},
        {"2024-05-01T09:30:05+2:00", std::nullopt},
        {"2024-05-01T09:30:05Z ", std::nullopt},
        {" 2024-05-01T09:30:05Z", std::nullopt},
        {"2024-5-01T09:30:05Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T09:60:00Z", std::nullopt},
        {"2024-05-01T09:30:05+24:00", std::nullopt},
        {"２０２４-05-01T09:30:05Z", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Wire::parseTime(c.text), c.expected) << c.text;
}

TEST(WireTimeTest, ParseTimeReadsBackWhatTimeWrites) {
    for (TimePoint t : {may1st, may1st + 7ms, TimePoint{} - 86400001ms}) {
        auto back = Wire::parseTime(Wire::time(t));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, t);
    }
}

TEST(WireTimeTest, InstantsBeyondTheClockRangeAreClampedNotWrapped) {
    auto farFuture = Wire::parseTime("9999-12-31T23:59:59.999Z");
    auto farPast = Wire::parseTime("0001-01-01T00:00:00Z");
    ASSERT_TRUE(farFuture);
    ASSERT_TRUE(farPast);
    EXPECT_EQ(*farFuture, TimePoint::max());
    EXPECT_EQ(*farPast, TimePoint::min());
    EXPECT_GT(*farFuture, *Wire::parseTime("2200-01-01T00:00:00Z"));
    EXPECT_LT(*farPast, *Wire::parseTime("1700-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace quill
