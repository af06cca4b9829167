// The step log's lines: what a person watching standard error reads of each
// step. A line says what was done and how it ended; it never holds typed
// text, a value, or what a password field holds, and a name from an app can
// neither break the line nor run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/desktop/log.h"
#include "core/request.h"
#include "core/step_log.h"

namespace quill {
namespace {

Request actRequest(const Json& action, const std::string& stepId = "s3") {
    Json line{{"id", "r1"},
              {"op", "act"},
              {"args",
               {{"envelope",
                 {{"runId", "run"},
                  {"stepId", stepId},
                  {"idempotencyKey", "run/" + stepId},
                  {"leaseId", "L1"},
                  {"windowId", "w4711"},
                  {"observationVersion", "o1-0123456789abcdef"},
                  {"expiresAt", "2030-01-01T00:00:00.000Z"},
                  {"clearedKinds", Json::array()}}},
                {"action", action}}}};
    auto outcome = parseRequest(line.dump());
    EXPECT_TRUE(std::holds_alternative<Request>(outcome)) << line.dump();
    return std::get<Request>(outcome);
}

Json actResult(const std::string& status, const std::string& kind, const Json& target,
               const std::string& code = "") {
    Json result{{"status", status}, {"stepId", "s3"}, {"kind", kind}, {"target", target}};
    if (!code.empty()) result["error"] = {{"code", code}, {"message", "a message"}};
    return result;
}

TEST(StepLog, AnActLineSaysWhatWasDoneAndHowItEnded) {
    const Json send = {{"windowId", "w4711"}, {"role", "button"}, {"name", "Send"}};
    const Json body = {{"windowId", "w4711"}, {"role", "textarea"}, {"name", "Message body"}};
    const Json password = {{"windowId", "w4711"}, {"role", "textfield"}, {"name", "hunter2"}};
    struct Case {
        const char* what;
        Json action;
        Json result;
        std::string line;
        std::vector<std::string> absent;  // never in the line
    };
    const Case cases[] = {
        {"executed",
         {{"type", "press"}, {"elementId", "e1"}},
         actResult("executed", "send_external", send),
         "act s3 press button \"Send\" in w4711: send_external, executed",
         {}},
        {"refused with its code",
         {{"type", "press"}, {"elementId", "e1"}},
         actResult("refused", "send_external", send, "commit_not_cleared"),
         "act s3 press button \"Send\" in w4711: send_external, refused (commit_not_cleared)",
         {}},
        {"a repeat says nothing was done again",
         {{"type", "press"}, {"elementId", "e1"}},
         [&] {
             Json r = actResult("executed", "send_external", send);
             r["duplicate"] = true;
             return r;
         }(),
         "act s3 press button \"Send\" in w4711: send_external, executed, a repeat: nothing was "
         "done again",
         {}},
        {"typed text shows as its length in perceived characters",
         {{"type", "type_text"}, {"text", "Grüße, e\xCC\x81t\xC3\xA9 👩‍👩‍👧"}},
         actResult("executed", "internal_draft", body),
         "act s3 type_text (12 characters) textarea \"Message body\" in w4711: internal_draft, "
         "executed",
         {"Grüße"}},
        {"a value shows as its length",
         {{"type", "set_value"}, {"elementId", "e2"}, {"value", "ana@example.com"}},
         actResult("executed", "internal_draft", body),
         "act s3 set_value (15 characters) textarea \"Message body\" in w4711: internal_draft, "
         "executed",
         {"ana@example.com"}},
        {"a password field shows neither its value nor its name",
         {{"type", "set_value"}, {"elementId", "e3"}, {"value", "not-a-real-secret"}},
         actResult("refused", "internal_draft", password, "secure_field"),
         "act s3 set_value (17 characters) a password field in w4711: internal_draft, refused "
         "(secure_field)",
         {"not-a-real-secret", "hunter2"}},
        {"a character key is typed text",
         {{"type", "key"}, {"key", "p"}, {"modifiers", {"shift"}}},
         actResult("executed", "internal_draft", Json{{"windowId", "w4711"}}),
         "act s3 key a character key in w4711: internal_draft, executed",
         {}},
        {"a named key and a shortcut show",
         {{"type", "key"}, {"key", "s"}, {"modifiers", {"cmd"}}},
         actResult("executed", "edit_record", Json{{"windowId", "w4711"}}),
         "act s3 key cmd+s in w4711: edit_record, executed",
         {}},
        {"a file dialog's file name shows as its length",
         {{"type", "file_dialog"}, {"directory", "/Users/ana/Secret"}, {"fileName", "plan.rtf"}},
         actResult("executed", "internal_draft", Json{{"windowId", "w4711"}}),
         "act s3 file_dialog (a folder, a file name of 8 characters) in w4711: internal_draft, "
         "executed",
         {"Secret", "plan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto line = StepLog::answered(actRequest(c.action), c.result);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, c.line);
        for (const auto& text : c.absent) EXPECT_EQ(line->find(text), std::string::npos) << *line;
    }
}

// Names come from apps: whatever they hold, the line stays one line, shows no
// terminal escape and ends within its bound.
TEST(StepLog, ANameFromAnAppCannotBreakTheLine) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;  // between the quotes
    };
    const Case cases[] = {
        {"a line break", "Send\n[quillmere-helper] act s9 fake",
         "Send [quillmere-helper] act s9 fake"},
        {"a terminal escape", "\x1b[2J\x1b[31mSend", " [2J [31mSend"},
        {"a carriage return and a tab", "Se\rnd\t", "Se nd "},
        {"a Unicode line separator and a bidi override",
         "A\xE2\x80\xA8"
         "B\xE2\x80\xAE"
         "C",
         "A B C"},
        {"invalid UTF-8",
         "Sen\xFF"
         "d",
         "Sen?d"},
        {"a quote", "Say \"hi\"", "Say \\\"hi\\\""},
        {"a long name", std::string(200, 'x'), std::string(59, 'x') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json target{{"windowId", "w4711"}, {"role", "button"}, {"name", c.name}};
        auto line = StepLog::answered(actRequest({{"type", "press"}, {"elementId", "e1"}}),
                                      actResult("executed", "internal_draft", target));
        ASSERT_TRUE(line);
        EXPECT_EQ(*line,
                  "act s3 press button \"" + c.shown + "\" in w4711: internal_draft, executed");
        EXPECT_EQ(line->find_first_of("\n\r\x1b"), std::string::npos);
    }
}

TEST(StepLog, LogSafeCutsByPerceivedCharacters) {
    // Five family emoji, each one perceived character of several code points.
    std::string family;
    for (int i = 0; i < 5; ++i) family += "👩‍👩‍👧";
    EXPECT_EQ(logSafe(family, 5), family);
    EXPECT_EQ(logSafe(family, 3), "👩‍👩‍👧👩‍👩‍👧…");
}

TEST(StepLog, OtherStepsAndEventsHaveTheirLines) {
    auto request = [](const Json& line) { return std::get<Request>(parseRequest(line.dump())); };
    EXPECT_EQ(StepLog::answered(request({{"id", "r1"},
                                         {"op", "lease"},
                                         {"args", {{"op", "acquire"}, {"leaseId", "L1"}}}}),
                                {{"leaseId", "L1"}, {"epoch", 2}, {"held", true}}),
              "lease L1 acquired (epoch 2)");
    EXPECT_EQ(StepLog::answered(request({{"id", "r1"},
                                         {"op", "lease"},
                                         {"args", {{"op", "release"}, {"leaseId", "L1"}}}}),
                                {{"leaseId", "L1"}, {"epoch", 2}, {"held", false}}),
              "lease L1 released (epoch 2)");
    EXPECT_EQ(
        StepLog::answered(request({{"id", "r1"}, {"op", "site_watch"}, {"args", {{"on", true}}}}),
                          {{"on", true}}),
        "site watch on");
    EXPECT_EQ(StepLog::answered(
                  request({{"id", "r1"}, {"op", "screenshot"}, {"args", {{"windowId", "w7"}}}}),
                  {{"width", 800}, {"height", 600}}),
              "screenshot w7: 800x600");
    EXPECT_EQ(StepLog::failed(
                  request({{"id", "r1"}, {"op", "screenshot"}, {"args", {{"windowId", "w7"}}}}),
                  HelperError(ErrorCode::secureField, "m", ResultStatus::refused)),
              "screenshot w7: refused (secure_field)");
    // Reading ops have no line of their own at the normal level.
    EXPECT_FALSE(StepLog::answered(request({{"id", "r1"}, {"op", "list_apps"}}), Json::object()));
    EXPECT_EQ(StepLog::received(request({{"id", "r1"}, {"op", "list_apps"}})),
              "request r1 list_apps");
    EXPECT_EQ(StepLog::humanInput("keyboard", "L1"),
              "a person's keyboard input took over lease L1; the agent's steps stop");
}

}  // namespace
}  // namespace quill
