// Work envelopes, actions and open-app requests: the checks in their order,
// with the exact messages, and the values that left-out fields take.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/desktop/helper_error.h"
#include "core/envelope.h"
#include "refusal_message.h"

namespace quill {
namespace {

Json validActArgs() {
    return Json::parse(R"({
        "envelope": {"runId": "run-1", "stepId": "step-1", "idempotencyKey": "key-1",
                     "leaseId": "lease-1", "windowId": "w42",
                     "observationVersion": "o12-0123456789abcdef",
                     "expiresAt": "2024-05-01T09:30:05.250Z"},
        "action": {"type": "press", "elementId": "e0123456789abcdef"}})");
}

Json validOpenAppArgs() {
    return Json::parse(R"({
        "bundleId": "com.apple.TextEdit",
        "envelope": {"runId": "run-1", "stepId": "step-1", "idempotencyKey": "key-1",
                     "leaseId": "lease-1", "expiresAt": "2024-05-01T09:30:05Z"}})");
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::string message;  // "" when the edited args are valid
};

// --- parseAct -------------------------------------------------------------

TEST(ParseActTest, ChecksInOrderWithExactMessages) {
    const std::string version = "observationVersion must look like o<epoch>-<16 hex>";
    const std::string expires = "expiresAt must be an ISO-8601 time";
    const std::string app = "envelope.app is not an app identity";
    const std::string menu = "menuPath must hold 1-8 names";
    const std::string modifiers = "modifiers are cmd, ctrl, alt and shift";
    const std::string count = "count must be an integer in 1...3";
    const Case cases[] = {
        {"envelope is an array", [](Json& a) { a["envelope"] = Json::array(); },
         "act needs an envelope"},
        {"no envelope", [](Json& a) { a.erase("envelope"); }, "act needs an envelope"},
        {"null envelope", [](Json& a) { a["envelope"] = nullptr; }, "act needs an envelope"},
        {"no action", [](Json& a) { a.erase("action"); }, "act needs an action"},
        {"no action before any envelope field",
         [](Json& a) {
             a["envelope"] = Json::object();
             a["action"] = "press";
         },
         "act needs an action"},
        {"no observationVersion", [](Json& a) { a["envelope"].erase("observationVersion"); },
         "observationVersion must be a string of 1-128 characters"},
        {"observationVersion of 129",
         [](Json& a) { a["envelope"]["observationVersion"] = "o1-" + repeat('a', 126); },
         "observationVersion must be a string of 1-128 characters"},
        {"upper-case hex",
         [](Json& a) { a["envelope"]["observationVersion"] = "o12-0123456789ABCDEF"; }, version},
        {"no epoch digits",
         [](Json& a) { a["envelope"]["observationVersion"] = "o-0123456789abcdef"; }, version},
        {"15 hex digits",
         [](Json& a) { a["envelope"]["observationVersion"] = "o1-0123456789abcde"; }, version},
        {"trailing newline",
         [](Json& a) { a["envelope"]["observationVersion"] = "o1-0123456789abcdef\n"; }, version},
        {"capital O", [](Json& a) { a["envelope"]["observationVersion"] = "O1-0123456789abcdef"; },
         version},
        {"version before expiry",
         [](Json& a) {
             a["envelope"]["observationVersion"] = "x";
             a["envelope"].erase("expiresAt");
         },
         version},
        {"expiresAt a number", [](Json& a) { a["envelope"]["expiresAt"] = 1714555805; }, expires},
        {"no expiresAt", [](Json& a) { a["envelope"].erase("expiresAt"); }, expires},
        {"expiresAt without zone",
         [](Json& a) { a["envelope"]["expiresAt"] = "2024-05-01T09:30:05"; }, expires},
        {"expiry before kinds",
         [](Json& a) {
             a["envelope"]["expiresAt"] = "soon";
             a["envelope"]["clearedKinds"] = "money";
         },
         expires},
        {"kinds a string", [](Json& a) { a["envelope"]["clearedKinds"] = "money"; },
         "clearedKinds must be an array"},
        {"kinds before app",
         [](Json& a) {
             a["envelope"]["clearedKinds"] = Json::array({"money", "Money"});
             a["envelope"]["app"] = "x";
         },
         "clearedKinds holds an unknown kind"},
        {"app a string", [](Json& a) { a["envelope"]["app"] = "x"; }, app},
        {"app empty", [](Json& a) { a["envelope"]["app"] = Json::object(); }, app},
        {"app android",
         [](Json& a) {
             a["envelope"]["app"] = {{"platform", "android"}};
         },
         app},
        {"app before ids",
         [](Json& a) {
             a["envelope"]["app"] = false;
             a["envelope"].erase("runId");
         },
         app},
        {"no runId", [](Json& a) { a["envelope"].erase("runId"); },
         "runId must be a string of 1-128 characters"},
        {"runId before windowId",
         [](Json& a) {
             a["envelope"].erase("windowId");
             a["envelope"].erase("runId");
         },
         "runId must be a string of 1-128 characters"},
        {"empty stepId", [](Json& a) { a["envelope"]["stepId"] = ""; },
         "stepId must be a string of 1-128 characters"},
        {"idempotencyKey of 129",
         [](Json& a) { a["envelope"]["idempotencyKey"] = repeat('k', 129); },
         "idempotencyKey must be a string of 1-128 characters"},
        {"numeric leaseId", [](Json& a) { a["envelope"]["leaseId"] = 5; },
         "leaseId must be a string of 1-128 characters"},
        {"windowId of 65", [](Json& a) { a["envelope"]["windowId"] = repeat('w', 65); },
         "windowId must be a string of 1-64 characters"},
        {"policyVersion of 129", [](Json& a) { a["envelope"]["policyVersion"] = repeat('p', 129); },
         "policyVersion must be a string of at most 128 characters"},
        {"numeric policyVersion", [](Json& a) { a["envelope"]["policyVersion"] = 3; },
         "policyVersion must be a string of at most 128 characters"},
        {"envelope before action type",
         [](Json& a) {
             a["envelope"].erase("windowId");
             a["action"]["type"] = "wave";
         },
         "windowId must be a string of 1-64 characters"},
        {"no type", [](Json& a) { a["action"].erase("type"); }, "unknown action type"},
        {"type Press", [](Json& a) { a["action"]["type"] = "Press"; }, "unknown action type"},
        {"type a number", [](Json& a) { a["action"]["type"] = 1; }, "unknown action type"},
        {"type before fields",
         [](Json& a) {
             a["action"]["type"] = "setValue";
             a["action"]["elementId"] = 1;
         },
         "unknown action type"},
        {"elementId of 65", [](Json& a) { a["action"]["elementId"] = repeat('e', 65); },
         "elementId must be a string of at most 64 characters"},
        {"value of 10001", [](Json& a) { a["action"]["value"] = repeat('v', 10001); },
         "value must be a string of at most 10000 characters"},
        {"text of 10001", [](Json& a) { a["action"]["text"] = repeat('t', 10001); },
         "text must be a string of at most 10000 characters"},
        {"directory of 4097", [](Json& a) { a["action"]["directory"] = repeat('d', 4097); },
         "directory must be a string of at most 4096 characters"},
        {"fileName of 1025", [](Json& a) { a["action"]["fileName"] = repeat('f', 1025); },
         "fileName must be a string of at most 1024 characters"},
        {"key of 33", [](Json& a) { a["action"]["key"] = repeat('k', 33); },
         "key must be a string of at most 32 characters"},
        {"elementId before the rest",
         [](Json& a) {
             a["action"]["key"] = 1;
             a["action"]["elementId"] = 1;
         },
         "elementId must be a string of at most 64 characters"},
        {"key before menuPath",
         [](Json& a) {
             a["action"]["menuPath"] = 1;
             a["action"]["key"] = 1;
         },
         "key must be a string of at most 32 characters"},
        {"nine menu names",
         [](Json& a) {
             a["action"]["menuPath"] = Json::array({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
         },
         menu},
        {"empty menuPath", [](Json& a) { a["action"]["menuPath"] = Json::array(); }, menu},
        {"empty menu name",
         [](Json& a) {
             a["action"]["menuPath"] = Json::array({"File", ""});
         },
         menu},
        {"numeric menu name",
         [](Json& a) {
             a["action"]["menuPath"] = Json::array({"File", 1});
         },
         menu},
        {"menuPath a string", [](Json& a) { a["action"]["menuPath"] = "File"; }, menu},
        {"menuPath before modifiers",
         [](Json& a) {
             a["action"]["modifiers"] = "cmd";
             a["action"]["menuPath"] = "File";
         },
         menu},
        {"Cmd", [](Json& a) { a["action"]["modifiers"] = Json::array({"Cmd"}); }, modifiers},
        {"modifiers a string", [](Json& a) { a["action"]["modifiers"] = "cmd"; }, modifiers},
        {"option",
         [](Json& a) {
             a["action"]["modifiers"] = Json::array({"cmd", "option"});
         },
         modifiers},
        {"point without y",
         [](Json& a) {
             a["action"]["point"] = {{"x", 10}};
         },
         "point needs x and y"},
        {"point as array",
         [](Json& a) {
             a["action"]["point"] = Json::array({10, 20});
         },
         "point needs x and y"},
        {"point with text x",
         [](Json& a) {
             a["action"]["point"] = {{"x", "1"}, {"y", 2}};
         },
         "point needs x and y"},
        {"point with boolean y",
         [](Json& a) {
             a["action"]["point"] = {{"x", 1}, {"y", true}};
         },
         "point needs x and y"},
        {"middle button on a press", [](Json& a) { a["action"]["button"] = "middle"; },
         "button is left or right"},
        {"button Left", [](Json& a) { a["action"]["button"] = "Left"; }, "button is left or right"},
        {"numeric button", [](Json& a) { a["action"]["button"] = 1; }, "button is left or right"},
        {"count 4", [](Json& a) { a["action"]["count"] = 4; }, count},
        {"count 0", [](Json& a) { a["action"]["count"] = 0; }, count},
        {"count 1.5", [](Json& a) { a["action"]["count"] = 1.5; }, count},
        {"count as text", [](Json& a) { a["action"]["count"] = "2"; }, count},
        {"count before requirement",
         [](Json& a) {
             a["action"].erase("elementId");
             a["action"]["count"] = 9;
         },
         count},
        {"press without elementId", [](Json& a) { a["action"].erase("elementId"); },
         "press needs elementId"},
        {"press with null elementId", [](Json& a) { a["action"]["elementId"] = nullptr; },
         "press needs elementId"},
        {"select without elementId",
         [](Json& a) {
             a["action"] = {{"type", "select"}};
         },
         "select needs elementId"},
        {"menu without menuPath",
         [](Json& a) {
             a["action"] = {{"type", "menu"}};
         },
         "menu needs menuPath"},
        {"key without key",
         [](Json& a) {
             a["action"] = {{"type", "key"}, {"modifiers", Json::array({"cmd"})}};
         },
         "key needs key"},
        {"click with neither",
         [](Json& a) {
             a["action"] = {{"type", "click"}, {"count", 2}};
         },
         "click needs elementId or point"},
        {"set_value without value", [](Json& a) { a["action"]["type"] = "set_value"; },
         "set_value needs elementId and value"},
        {"set_value without elementId",
         [](Json& a) {
             a["action"] = {{"type", "set_value"}, {"value", "x"}};
         },
         "set_value needs elementId and value"},
        {"file_dialog with neither",
         [](Json& a) {
             a["action"] = {{"type", "file_dialog"}};
         },
         "file_dialog needs directory or fileName"},
        {"type_text without text",
         [](Json& a) {
             a["action"] = {{"type", "type_text"}};
         },
         "type_text needs text"},
        {"type_text with null text",
         [](Json& a) {
             a["action"] = {{"type", "type_text"}, {"text", nullptr}};
         },
         "type_text needs text"},

        {"the valid press", [](Json&) {}, ""},
        {"focus without elementId",
         [](Json& a) {
             a["action"] = {{"type", "focus"}};
         },
         ""},
        {"scroll with type only",
         [](Json& a) {
             a["action"] = {{"type", "scroll"}};
         },
         ""},
        {"type_text with empty text",
         [](Json& a) {
             a["action"] = {{"type", "type_text"}, {"text", ""}};
         },
         ""},
        {"click with point only",
         [](Json& a) {
             a["action"] = {{"type", "click"}, {"point", {{"x", 10}, {"y", 20}}}};
         },
         ""},
        {"click with elementId only",
         [](Json& a) {
             a["action"] = {{"type", "click"}, {"elementId", "e1"}};
         },
         ""},
        {"file_dialog with fileName only",
         [](Json& a) {
             a["action"] = {{"type", "file_dialog"}, {"fileName", "a.txt"}};
         },
         ""},
        {"eight menu names",
         [](Json& a) {
             a["action"] = {{"type", "menu"},
                            {"menuPath", Json::array({"1", "2", "3", "4", "5", "6", "7", "8"})}};
         },
         ""},
        {"cmd twice",
         [](Json& a) {
             a["action"]["modifiers"] = Json::array({"cmd", "cmd"});
         },
         ""},
        {"null app", [](Json& a) { a["envelope"]["app"] = nullptr; }, ""},
        {"null optional fields",
         [](Json& a) {
             for (const char* key : {"value", "text", "menuPath", "directory", "fileName", "key",
                                     "modifiers", "point", "button", "count", "dx", "dy"})
                 a["action"][key] = nullptr;
             a["envelope"]["clearedKinds"] = nullptr;
             a["envelope"]["policyVersion"] = nullptr;
         },
         ""},
        {"empty policyVersion", [](Json& a) { a["envelope"]["policyVersion"] = ""; }, ""},
        {"expiry in the past", [](Json& a) { a["envelope"]["expiresAt"] = "1999-01-01T00:00:00Z"; },
         ""},
        {"version at 128",
         [](Json& a) {
             a["envelope"]["observationVersion"] = "o" + repeat('9', 110) + "-0123456789abcdef";
         },
         ""},
        {"unknown keys ignored",
         [](Json& a) {
             a["envelope"]["extra"] = Json::array();
             a["action"]["extra"] = {{"x", 1}};
             a["more"] = 1;
         },
         ""},
    };
    for (const auto& c : cases) {
        Json args = validActArgs();
        c.edit(args);
        EXPECT_EQ(refusalMessage([&] { parseAct(args); }), c.message) << c.name;
    }
}

TEST(ParseActTest, LeftOutFieldsTakeTheirDefaults) {
    ActRequest act = parseAct(validActArgs());
    const WorkEnvelope& envelope = act.envelope;
    EXPECT_EQ(envelope.runId, "run-1");
    EXPECT_EQ(envelope.stepId, "step-1");
    EXPECT_EQ(envelope.idempotencyKey, "key-1");
    EXPECT_EQ(envelope.leaseId, "lease-1");
    EXPECT_EQ(envelope.windowId, "w42");
    EXPECT_EQ(envelope.observationVersion, "o12-0123456789abcdef");
    EXPECT_EQ(envelope.observationEpoch(), 12);
    EXPECT_EQ(envelope.expiresAt, *Wire::parseTime("2024-05-01T09:30:05.250Z"));
    EXPECT_FALSE(envelope.app);
    EXPECT_TRUE(envelope.clearedKinds.empty());
    EXPECT_FALSE(envelope.policyVersion);

    const Action& action = act.action;
    EXPECT_EQ(action.type, ActionType::press);
    EXPECT_EQ(action.elementId, "e0123456789abcdef");
    EXPECT_FALSE(action.value || action.text || action.menuPath || action.directory ||
                 action.fileName || action.key || action.point);
    EXPECT_TRUE(action.modifiers.empty());
    EXPECT_EQ(action.button, "left");
    EXPECT_EQ(action.count, 1);
    EXPECT_EQ(action.dx, 0);
    EXPECT_EQ(action.dy, 0);
}

TEST(ParseActTest, GivenFieldsAreKeptEvenWhenTheTypeIgnoresThem) {
    Json args = validActArgs();
    args["envelope"]["app"] = {{"platform", "macos"}, {"bundleId", "com.apple.mail"}};
    args["envelope"]["clearedKinds"] = Json::array({"money", "money", "unknown"});
    args["envelope"]["policyVersion"] = "p7";
    args["action"] = Json::parse(R"({"type": "key", "key": "return", "modifiers": ["cmd", "shift"],
        "point": {"x": 1.5, "y": -2}, "button": "right", "count": 3.0, "dx": "far", "dy": 2.5,
        "menuPath": ["Edit", "Copy"], "value": "v", "text": "t", "directory": "/tmp",
        "fileName": "a.txt", "elementId": "e1"})");
    ActRequest act = parseAct(args);
    ASSERT_TRUE(act.envelope.app);
    EXPECT_EQ(act.envelope.app->bundleId, "com.apple.mail");
    EXPECT_EQ(act.envelope.clearedKinds, (std::set{ActionKind::money, ActionKind::unknown}));
    EXPECT_EQ(act.envelope.policyVersion, "p7");
    const Action& action = act.action;
    EXPECT_EQ(action.type, ActionType::key);
    EXPECT_EQ(action.key, "return");
    EXPECT_EQ(action.modifiers, (std::vector<std::string>{"cmd", "shift"}));
    EXPECT_EQ(action.point, (Point{1.5, -2}));
    EXPECT_EQ(action.button, "right");
    EXPECT_EQ(action.count, 3);
    EXPECT_EQ(action.dx, 0);  // not a number: silently 0
    EXPECT_EQ(action.dy, 2.5);
    EXPECT_EQ(action.menuPath, (std::vector<std::string>{"Edit", "Copy"}));
    EXPECT_EQ(action.value, "v");
    EXPECT_EQ(action.text, "t");
    EXPECT_EQ(action.directory, "/tmp");
    EXPECT_EQ(action.fileName, "a.txt");
    EXPECT_EQ(action.elementId, "e1");
}

// --- parseOpenApp ---------------------------------------------------------

TEST(ParseOpenAppTest, ChecksInOrderWithExactMessages) {
    const std::string bundle = "bundleId must look like com.example.App";
    const std::string bundleLength = "bundleId must be a string of 1-155 characters";
    const Case cases[] = {
        {"no envelope", [](Json& a) { a.erase("envelope"); }, "open_app needs an envelope"},
        {"envelope a string", [](Json& a) { a["envelope"] = "e"; }, "open_app needs an envelope"},
        {"envelope before bundleId",
         [](Json& a) {
             a.erase("envelope");
             a.erase("bundleId");
         },
         "open_app needs an envelope"},
        {"bundleId inside the envelope",
         [](Json& a) {
             a["envelope"]["bundleId"] = a["bundleId"];
             a.erase("bundleId");
         },
         bundleLength},
        {"bundleId of 156", [](Json& a) { a["bundleId"] = "com." + repeat('a', 152); },
         bundleLength},
        {"one label", [](Json& a) { a["bundleId"] = "Safari"; }, bundle},
        {"leading dash", [](Json& a) { a["bundleId"] = "-com.apple"; }, bundle},
        {"empty label", [](Json& a) { a["bundleId"] = "com..apple"; }, bundle},
        {"trailing dot", [](Json& a) { a["bundleId"] = "com.apple."; }, bundle},
        {"underscore", [](Json& a) { a["bundleId"] = "com.my_app.x"; }, bundle},
        {"non-ASCII letter", [](Json& a) { a["bundleId"] = "com.café.x"; }, bundle},
        {"space", [](Json& a) { a["bundleId"] = "com.apple. x"; }, bundle},
        {"bundleId before expiry",
         [](Json& a) {
             a["bundleId"] = "x";
             a["envelope"]["expiresAt"] = 1;
         },
         bundle},
        {"bad expiry", [](Json& a) { a["envelope"]["expiresAt"] = "2024-05-01"; },
         "expiresAt must be an ISO-8601 time"},
        {"expiry before ids",
         [](Json& a) {
             a["envelope"].erase("expiresAt");
             a["envelope"].erase("runId");
         },
         "expiresAt must be an ISO-8601 time"},
        {"no runId", [](Json& a) { a["envelope"].erase("runId"); },
         "runId must be a string of 1-128 characters"},
        {"no stepId", [](Json& a) { a["envelope"].erase("stepId"); },
         "stepId must be a string of 1-128 characters"},
        {"no idempotencyKey", [](Json& a) { a["envelope"].erase("idempotencyKey"); },
         "idempotencyKey must be a string of 1-128 characters"},
        {"leaseId before kinds",
         [](Json& a) {
             a["envelope"]["clearedKinds"] = "all";
             a["envelope"].erase("leaseId");
         },
         "leaseId must be a string of 1-128 characters"},
        {"kinds a string", [](Json& a) { a["envelope"]["clearedKinds"] = "all"; },
         "clearedKinds must be an array"},
        {"kinds unknown",
         [](Json& a) {
             a["envelope"]["clearedKinds"] = Json::array({"approve", "all"});
         },
         "clearedKinds holds an unknown kind"},

        {"the valid request", [](Json&) {}, ""},
        {"three labels of letters", [](Json& a) { a["bundleId"] = "org.mozilla.firefox"; }, ""},
        {"digits and dashes", [](Json& a) { a["bundleId"] = "9to5.my-app.x-1"; }, ""},
        {"act-only keys ignored",
         [](Json& a) {
             a["envelope"]["windowId"] = 5;
             a["envelope"]["app"] = "x";
             a["envelope"]["observationVersion"] = "bad";
             a["envelope"]["policyVersion"] = Json::array();
         },
         ""},
    };
    for (const auto& c : cases) {
        Json args = validOpenAppArgs();
        c.edit(args);
        EXPECT_EQ(refusalMessage([&] { parseOpenApp(args); }), c.message) << c.name;
    }
}

// On Linux an app is opened by its desktop-file id, which may be one word.
TEST(ParseOpenAppTest, ALinuxDesktopTakesDesktopFileIds) {
    const std::string message =
        "bundleId must be a desktop-file id such as org.gnome.Calculator or geany";
    const std::pair<const char*, std::string> cases[] = {
        {"geany", ""},
        {"org.gnome.Calculator", ""},
        {"org.xfce.mousepad.desktop", ""},
        {"firefox-esr", ""},
        {"libreoffice_writer", ""},
        {"../geany", message},
        {"/usr/share/applications/geany", message},
        {"gnome calculator", message},
        {"geany.", message},
        {".geany", message},
        {"caf\u00e9", message},
    };
    for (const auto& [id, wanted] : cases) {
        Json args = validOpenAppArgs();
        args["bundleId"] = id;
        EXPECT_EQ(refusalMessage([&] { parseOpenApp(args, AppIdForm::desktopFileId); }), wanted)
            << id;
    }
    // The same line, read for macOS, still wants a bundle id.
    Json args = validOpenAppArgs();
    args["bundleId"] = "geany";
    EXPECT_EQ(refusalMessage([&] { parseOpenApp(args); }),
              "bundleId must look like com.example.App");
}

TEST(ParseOpenAppTest, FieldsComeFromTheEnvelopeAndTheTopLevel) {
    Json args = validOpenAppArgs();
    args["envelope"]["clearedKinds"] = Json::array({"delete"});
    OpenAppRequest request = parseOpenApp(args);
    EXPECT_EQ(request.bundleId, "com.apple.TextEdit");
    EXPECT_EQ(request.runId, "run-1");
    EXPECT_EQ(request.stepId, "step-1");
    EXPECT_EQ(request.idempotencyKey, "key-1");
    EXPECT_EQ(request.leaseId, "lease-1");
    EXPECT_EQ(request.expiresAt, *Wire::parseTime("2024-05-01T09:30:05Z"));
    EXPECT_EQ(request.clearedKinds, std::set{ActionKind::deleteKind});
}

// --- kinds, patterns, epochs and enumerations -----------------------------

TEST(ParseKindsTest, EveryKindByWireNameAndNothingElse) {
    EXPECT_TRUE(parseKinds(nullptr).empty());
    Json null;
    EXPECT_TRUE(parseKinds(&null).empty());
    Json empty = Json::array();
    EXPECT_TRUE(parseKinds(&empty).empty());
    Json all = {"send_external", "money",          "publish",     "delete",
                "approve",       "configure",      "edit_record", "notify_internal",
                "run_job",       "internal_draft", "unknown"};
    EXPECT_EQ(parseKinds(&all).size(), 11u);
    Json twice = Json::array({"money", "money"});
    EXPECT_EQ(parseKinds(&twice), std::set{ActionKind::money});

    const std::pair<Json, std::string> bad[] = {
        {Json::array({"money", "bogus"}), "clearedKinds holds an unknown kind"},
        {Json::array({"Money"}), "clearedKinds holds an unknown kind"},
        {Json::array({"money", nullptr}), "clearedKinds holds an unknown kind"},
        {Json::array({Json::array({"money"})}), "clearedKinds holds an unknown kind"},
        {Json("money"), "clearedKinds must be an array"},
        {Json::object(), "clearedKinds must be an array"},
        {Json(0), "clearedKinds must be an array"},
    };
    for (const auto& [value, message] : bad)
        EXPECT_EQ(refusalMessage([&] { parseKinds(&value); }), message) << value.dump();
}

TEST(ActionKindTest, ElevenKindsInOrderWithTheirWireNames) {
    const std::vector<std::string> names = {
        "send_external", "money",           "publish", "delete",         "approve", "configure",
        "edit_record",   "notify_internal", "run_job", "internal_draft", "unknown"};
    ASSERT_EQ(allActionKinds.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(allActionKinds[i]), i);
        EXPECT_EQ(wireName(allActionKinds[i]), names[i]);
        EXPECT_EQ(actionKindFromWire(names[i]), allActionKinds[i]);
    }
    EXPECT_EQ(actionKindFromWire("Delete"), std::nullopt);
    EXPECT_EQ(actionKindFromWire("deleteKind"), std::nullopt);
}

TEST(ActionTypeTest, TenTypesWithWireNamesAndFallbackFlags) {
    const std::pair<std::string, bool> types[] = {
        {"press", false},      {"focus", false},    {"select", false}, {"menu", false},
        {"key", true},         {"click", true},     {"scroll", true},  {"set_value", false},
        {"file_dialog", true}, {"type_text", true},
    };
    for (std::size_t i = 0; i < std::size(types); ++i) {
        auto type = actionTypeFromWire(types[i].first);
        ASSERT_TRUE(type) << types[i].first;
        EXPECT_EQ(static_cast<std::size_t>(*type), i);
        EXPECT_EQ(wireName(*type), types[i].first);
        EXPECT_EQ(isFallback(*type), types[i].second) << types[i].first;
    }
    EXPECT_EQ(actionTypeFromWire("setValue"), std::nullopt);

    Action scroll(ActionType::scroll);
    EXPECT_EQ(scroll.button, "left");
    EXPECT_EQ(scroll.count, 1);
    EXPECT_FALSE(scroll.elementId || scroll.point);
}

TEST(PatternTest, VersionAndBundleIdMatchWholeValues) {
    const std::pair<const char*, bool> versions[] = {
        {"o12-0123456789abcdef", true},   {"o0-ffffffffffffffff", true},
        {"o-0123456789abcdef", false},    {"o12-0123456789abcdeF", false},
        {"o12-0123456789abcdef0", false}, {"o12-0123456789abcdef\n", false},
        {"xo12-0123456789abcdef", false}, {"o1 -0123456789abcdef", false},
        {"o１-0123456789abcdef", false},  {"", false},
    };
    for (const auto& [text, ok] : versions) EXPECT_EQ(matchesVersionPattern(text), ok) << text;

    const std::pair<const char*, bool> bundles[] = {
        {"com.apple.Safari", true},
        {"a.b", true},
        {"A-.-", true},
        {"com", false},
        {".com.x", false},
        {"com.x\n", false},
        {"-a.b", false},
        {"a.b.", false},
        {"", false},
    };
    for (const auto& [text, ok] : bundles) EXPECT_EQ(matchesBundleIdPattern(text), ok) << text;
}

TEST(ObservationEpochTest, DigitsBetweenTheLetterAndTheFirstDash) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"o12-0123456789abcdef", 12},
        {"o0-0123456789abcdef", 0},
        {"o007-0123456789abcdef", 7},
        {"o9223372036854775807-0123456789abcdef", 9223372036854775807},
        {"o9223372036854775808-0123456789abcdef", -1},
        {"o-0123456789abcdef", -1},
        {"o12", 12},
        {"o", -1},
        {"", -1},
        {"ox1-0123456789abcdef", -1},
        {"o+1-0123456789abcdef", -1},
    };
    for (const auto& [text, epoch] : cases) EXPECT_EQ(observationEpoch(text), epoch) << text;
}

}  // namespace
}  // namespace quill
