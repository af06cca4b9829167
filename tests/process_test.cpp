// The helper as a broker sees it: a real process, lines in, lines out.
#include <gtest/gtest.h>

#include "core/desktop/json.h"
#include "helper_process.h"

namespace quill::testing {
namespace {

Json parsed(const std::optional<std::string>& line) {
    EXPECT_TRUE(line.has_value());
    return line ? Json::parse(*line) : Json();
}

TEST(Process, ReadyComesFirstEvenWithARequestWaiting) {
    HelperProcess helper;
    ASSERT_TRUE(helper.write(R"({"id":"1","op":"status"})"
                             "\n"));
    Json ready = parsed(helper.readLine());
    EXPECT_EQ(ready["event"], "ready");
    EXPECT_EQ(ready["data"]["protocol"], 1);
    EXPECT_EQ(ready["data"]["helper"]["version"], "0.1.0");
    EXPECT_TRUE(ready["data"]["permissions"]["ready"].is_boolean());
    EXPECT_TRUE(ready["data"]["permissions"]["items"].is_array());
    Json answer = parsed(helper.readLine());
    EXPECT_EQ(answer["id"], "1");
    EXPECT_EQ(answer["ok"], true);
}

TEST(Process, BlankLinesGetNoAnswerAndCrLfIsALineEnd) {
    HelperProcess helper;
    ASSERT_TRUE(
        helper.write("\n   \t\n\r\n"
                     R"({"id":"crlf","op":"status"})"
                     "\r\n"
                     R"({"id":"lf","op":"status"})"
                     "\n"));
    parsed(helper.readLine());  // ready
    EXPECT_EQ(parsed(helper.readLine())["id"], "crlf");
    EXPECT_EQ(parsed(helper.readLine())["id"], "lf");
    helper.closeInput();
    EXPECT_EQ(helper.readLine(), std::nullopt);
    EXPECT_EQ(helper.waitExit(), 0);
}

TEST(Process, AnswersComeInArrivalOrder) {
    HelperProcess helper;
    std::string burst;
    for (int i = 0; i < 500; ++i)
        burst += (i % 3 == 0 ? R"({"id":")" + std::to_string(i) + R"(","op":"nope"})"
                             : R"({"id":")" + std::to_string(i) + R"(","op":"status"})") +
                 "\n";
    ASSERT_TRUE(helper.write(burst));
    parsed(helper.readLine());
    for (int i = 0; i < 500; ++i) {
        Json answer = parsed(helper.readLine());
        ASSERT_EQ(answer["id"], std::to_string(i));
        EXPECT_EQ(answer["ok"], i % 3 != 0);
    }
}

TEST(Process, ShutdownIsAnsweredThenTheProcessExitsAndLaterLinesGetNoAnswer) {
    HelperProcess helper;
    ASSERT_TRUE(helper.write(R"({"id":"a","op":"status"})"
                             "\n"
                             R"({"id":"b","op":"shutdown"})"
                             "\n"
                             R"({"id":"c","op":"status"})"
                             "\n"));
    parsed(helper.readLine());
    EXPECT_EQ(parsed(helper.readLine())["id"], "a");
    EXPECT_EQ(*helper.readLine(), R"({"id":"b","ok":true,"result":{}})");
    EXPECT_EQ(helper.readLine(), std::nullopt);
    EXPECT_EQ(helper.waitExit(), 0);
}

TEST(Process, EndOfInputRunsShutdownWithoutAnAnswerAndLogs) {
    HelperProcess helper;
    ASSERT_TRUE(helper.write(R"({"id":"last","op":"status"})"));  // no line end before EOF
    helper.closeInput();
    parsed(helper.readLine());
    EXPECT_EQ(parsed(helper.readLine())["id"], "last");
    EXPECT_EQ(helper.readLine(), std::nullopt);
    EXPECT_EQ(helper.waitExit(), 0);
    std::string log = helper.readErrors();
    EXPECT_NE(log.find("[quillmere-helper] ready, protocol 1, helper 0.1.0\n"), std::string::npos);
    EXPECT_NE(log.find("[quillmere-helper] stdin closed, exiting\n"), std::string::npos);
}

TEST(Process, BadLinesAreAnsweredWithNullIdAndServiceGoesOn) {
    HelperProcess helper;
    std::string invalidUtf8 = "{\"id\":\"\xff\xfe\",\"op\":\"status\"}\n";
    ASSERT_TRUE(helper.write("not json\n" + invalidUtf8 +
                             R"({"id":"ok","op":"status"})"
                             "\n"));
    parsed(helper.readLine());
    EXPECT_EQ(
        *helper.readLine(),
        R"({"error":{"code":"bad_request","message":"a request is one JSON object per line"},"id":null,"ok":false})");
    // Invalid bytes become U+FFFD, so the id is two replacement characters.
    Json replaced = parsed(helper.readLine());
    EXPECT_EQ(replaced["id"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(parsed(helper.readLine())["id"], "ok");
}

TEST(Process, ABrokerThatClosesTheOutputMakesTheHelperLogAndExit) {
    HelperProcess helper;
    parsed(helper.readLine());
    helper.closeOutput();
    ASSERT_TRUE(helper.write(R"({"id":"x","op":"status"})"
                             "\n"));
    EXPECT_EQ(helper.waitExit(), 0);
    std::string log = helper.readErrors();
    EXPECT_NE(log.find("the broker has gone"), std::string::npos);
}

}  // namespace
}  // namespace quill::testing
