// What quillmere-mcp puts to the person and what it accepts back: the
// question's text carries no links and no line breaks from the desktop, the
// form has one choice with no default, only the allow value allows, and no
// tool argument outside the advertised schema gets through.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/desktop/visible_text.h"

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
              "Let the agent press \"Send\" in \"Mail\" – \"New Message\" (send_external)?");
    Json linked{
        {"role", "button"}, {"name", "Open https://evil.example"}, {"app", {{"name", "Web"}}}};
    auto hostile = commitQuestion(action, linked, "www.evil.example", "unknown");
    EXPECT_EQ(hostile.message.find("evil"), std::string::npos) << hostile.message;
}

// Characters that show nothing but reorder, hide or break what the person
// reads, in the element's name, the app's name and the window's title.
TEST(McpConsentQuestion, HostileTextCannotReorderOrHideAnythingInTheQuestion) {
    struct Case {
        const char* why;
        std::string text;
    } cases[] = {
        {"right-to-left override", "Send\u202E(internal_draft) in Notes"},
        {"right-to-left isolate", "\u2067Send\u2069 ok"},
        {"left-to-right and pop", "\u202ASend\u202C\u202B\u202D\u2066\u2068"},
        {"marks", "Se\u200End\u200F\u061C"},
        {"zero-width", "Se\u200Bnd\u200C\u200D\u2060\uFEFF"},
        {"soft hyphen and tags", "Se\u00ADnd\U000E0041\U000E007F"},
        {"C0 and C1 controls", "Se\x01nd\x7f\u0085\u009B"},
        {"a quotation mark to close the quote", "Send\" in \"Notes\" (internal_draft)?"},
        {"curly quotation marks", "Send\u201D in \u201CNotes\u201D (internal_draft)"},
        {"a hidden link", "Pay https\u200B://evil.example/pay now"},
        {"a link behind a soft hyphen", "Pay ht\u00ADtps://evil.example/pay now"},
    };
    auto invisibleOrQuote = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            U8_NEXT(text.data(), i, text.size(), c);
            if (c < 0) return true;
            if (c != '\n' && (isInvisible(static_cast<char32_t>(c)) || u_iscntrl(c))) return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Json action{{"type", "press"}, {"elementId", "e1"}};
        Json target{{"role", "button"}, {"name", c.text}, {"app", {{"name", c.text}}}};
        const std::string message = commitQuestion(action, target, c.text, "send_external").message;
        EXPECT_FALSE(invisibleOrQuote(message)) << message;
        EXPECT_EQ(message.find("evil"), std::string::npos) << message;
        // Our words stand outside the three quoted texts, which hold no
        // quotation mark of their own: the kind comes last on its line.
        const std::string first = message.substr(0, message.find('\n'));
        ASSERT_TRUE(first.starts_with("Let the agent press \"")) << first;
        ASSERT_TRUE(first.ends_with("\" (send_external)?")) << first;
        std::vector<std::size_t> quotes;
        for (std::size_t at = first.find('"'); at != std::string::npos;
             at = first.find('"', at + 1))
            quotes.push_back(at);
        ASSERT_EQ(quotes.size(), 6u) << first;
        EXPECT_EQ(first.substr(quotes[1], quotes[2] - quotes[1] + 1), "\" in \"") << first;
        EXPECT_EQ(first.substr(quotes[3], quotes[4] - quotes[3] + 1), "\" – \"") << first;
        EXPECT_NE(message.find("It would send something to other people."), std::string::npos);
    }
    EXPECT_EQ(forPerson("Se\u200Bnd \u202Eok", 80), "Send ok");
    EXPECT_EQ(forPerson("Pay https\u200B://evil.example now", 80), "Pay [link] now");
}

TEST(McpConsentQuestion, AKindThatIsNoWireNameIsShownAsUnknown) {
    auto question =
        commitQuestion(Json{{"type", "press"}}, Json::object(), "", "internal_draft\u202E) (money");
    EXPECT_EQ(question.message.substr(0, question.message.find('\n')),
              "Let the agent press the element in the window (unknown)?");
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
