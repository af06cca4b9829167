// What quillmere-mcp puts to the person and what it accepts back: the
// question's text carries no links and no line breaks from the desktop, the
// form has one choice with no default, only the allow value allows, and no
// tool argument outside the advertised schema gets through.
#include <gtest/gtest.h>

#include "mcp/argument_check.h"
#include "mcp/consent_question.h"
#include "mcp/tool_catalog.h"

namespace quill::mcp {
namespace {

TEST(McpConsentQuestion, DesktopTextShownToThePersonHasNoLinksOrLineBreaks) {
    struct Case {
        const char* shown;
        const char* expected;
    } cases[] = {
        {"Pay https://evil.example/pay?now=1 today", "Pay [link] today"},
        {"Visit www.evil.example for more", "Visit [link] for more"},
        {"Write to mailto:boss@example.com", "Write to [link]"},
        {"javascript://alert(1)", "[link]"},
        {"Send\nand then\r\n\tmore", "Send and then more"},
        {"Send", "Send"},
        {"HTTPS://Evil.Example/x", "[link]"},
        {"发送到 https://例子.example/付款 吗", "发送到 [link] 吗"},
    };
    for (const auto& c : cases) EXPECT_EQ(forPerson(c.shown, 80), c.expected) << c.shown;
    EXPECT_EQ(forPerson("abcdefghij", 5), "abcd…");
}

TEST(McpConsentQuestion, AskingAboutAPressNamesTheElementTheWindowAndTheKind) {
    Json action{{"type", "press"}, {"elementId", "e8d761199a7d16394"}};
    Json target{{"role", "button"},
                {"name", "Send"},
                {"app", {{"name", "Mail"}, {"bundleId", "com.apple.mail"}}}};
    auto question = commitQuestion(action, target, "New Message", "send_external");
    EXPECT_EQ(question.message.substr(0, question.message.find('\n')),
              "Let the agent press \"Send\" in Mail – New Message (send_external)?");
    Json linked{
        {"role", "button"}, {"name", "Open https://evil.example"}, {"app", {{"name", "Web"}}}};
    auto hostile = commitQuestion(action, linked, "www.evil.example", "unknown");
    EXPECT_EQ(hostile.message.find("evil"), std::string::npos) << hostile.message;
}

TEST(McpConsentQuestion, TheFormHasOneChoiceWithTitlesAndNoDefault) {
    auto question = commitQuestion(Json{{"type", "press"}}, Json::object(), "", "money");
    for (const char* version : {"2025-11-25", "2026-07-28", "2025-06-18"}) {
        SCOPED_TRACE(version);
        Json params = question.elicitParams(version);
        const Json& schema = params["requestedSchema"];
        EXPECT_EQ(schema["properties"].size(), 1u);
        EXPECT_EQ(schema["required"], Json::array({"decision"}));
        const Json& decision = schema["properties"]["decision"];
        EXPECT_EQ(decision["type"], "string");
        EXPECT_FALSE(decision.contains("default"));
        if (std::string(version) == "2025-06-18") {
            EXPECT_FALSE(params.contains("mode"));
            EXPECT_EQ(decision["enum"], Json::array({"allow_once", "deny"}));
            EXPECT_EQ(decision["enumNames"], Json::array({"Allow once", "Deny"}));
        } else {
            EXPECT_EQ(params["mode"], "form");
            EXPECT_EQ(decision["oneOf"][0],
                      (Json{{"const", "allow_once"}, {"title", "Allow once"}}));
            EXPECT_EQ(decision["oneOf"][1], (Json{{"const", "deny"}, {"title", "Deny"}}));
        }
    }
}

TEST(McpConsentQuestion, OnlyAcceptWithTheAllowValueAllows) {
    auto commit = commitQuestion(Json{{"type", "press"}}, Json::object(), "", "money");
    auto resume = resumeQuestion();
    struct Case {
        Json answer;
        PersonAnswer forCommit;
        PersonAnswer forResume;
    } cases[] = {
        {{{"action", "accept"}, {"content", {{"decision", "allow_once"}}}},
         PersonAnswer::allowed,
         PersonAnswer::unanswered},
        {{{"action", "accept"}, {"content", {{"decision", "allow"}}}},
         PersonAnswer::unanswered,
         PersonAnswer::allowed},
        {{{"action", "accept"}, {"content", {{"decision", "deny"}}}},
         PersonAnswer::declined,
         PersonAnswer::declined},
        {{{"action", "accept"}, {"content", {{"decision", "ALLOW_ONCE"}}}},
         PersonAnswer::unanswered,
         PersonAnswer::unanswered},
        {{{"action", "accept"}}, PersonAnswer::unanswered, PersonAnswer::unanswered},
        {{{"action", "accept"}, {"content", {{"decision", true}}}},
         PersonAnswer::unanswered,
         PersonAnswer::unanswered},
        {{{"action", "decline"}}, PersonAnswer::declined, PersonAnswer::declined},
        {{{"action", "cancel"}}, PersonAnswer::dismissed, PersonAnswer::dismissed},
        {{{"action", "allow_once"}}, PersonAnswer::unanswered, PersonAnswer::unanswered},
        {"accept", PersonAnswer::unanswered, PersonAnswer::unanswered},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readAnswer(c.answer, commit), c.forCommit) << c.answer.dump();
        EXPECT_EQ(readAnswer(c.answer, resume), c.forResume) << c.answer.dump();
    }
}

TEST(McpToolArguments, NothingOutsideTheAdvertisedSchemaGetsThrough) {
    const Json& act = *toolInputSchema("act");
    Json good{{"windowId", "w1"},
              {"observationVersion", "o1-0123456789abcdef"},
              {"action", {{"type", "press"}, {"elementId", "e1"}}}};
    EXPECT_FALSE(checkArguments(act, good));
    struct Case {
        const char* what;
        Json arguments;
        bool unexpected;
    } cases[] = {
        {"a clearance beside the action",
         [&] {
             Json a = good;
             a["clearedKinds"] = {"money"};
             return a;
         }(),
         true},
        {"an envelope",
         [&] {
             Json a = good;
             a["envelope"] = Json::object();
             return a;
         }(),
         true},
        {"a clearance inside the action",
         [&] {
             Json a = good;
             a["action"]["clearedKinds"] = {"money"};
             return a;
         }(),
         true},
        {"a key in the point",
         [&] {
             Json a = good;
             a["action"]["point"] = {{"x", 1}, {"y", 2}, {"z", 3}};
             return a;
         }(),
         true},
        {"no action",
         [&] {
             Json a = good;
             a.erase("action");
             return a;
         }(),
         false},
        {"an unknown action type",
         [&] {
             Json a = good;
             a["action"]["type"] = "approve";
             return a;
         }(),
         false},
        {"a window id too long",
         [&] {
             Json a = good;
             a["windowId"] = std::string(65, 'w');
             return a;
         }(),
         false},
        {"a count of 4",
         [&] {
             Json a = good;
             a["action"]["count"] = 4;
             return a;
         }(),
         false},
    };
    for (const auto& c : cases) {
        auto problem = checkArguments(act, c.arguments);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->unexpectedProperty, c.unexpected) << c.what << ": " << problem->message;
    }
    // Lengths count characters as people see them: 64 accented letters are a valid id.
    Json accented = good;
    std::string id;
    for (int i = 0; i < 64; ++i) id += "e\xcc\x81";
    accented["windowId"] = id;
    EXPECT_FALSE(checkArguments(act, accented));
    EXPECT_TRUE(checkArguments(*toolInputSchema("open_app"),
                               Json{{"bundleId", "com.a.b"}, {"clearedKinds", {"run_job"}}}));
    EXPECT_TRUE(checkArguments(*toolInputSchema("resume"), Json{{"allow", true}}));
}

}  // namespace
}  // namespace quill::mcp
