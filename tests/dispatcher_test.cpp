// The dispatcher frame, inventory operations, lease and site watch, in-process.
#include <thread>

#include "dispatcher_fixture.h"

namespace quill::testing {
namespace {

TEST_F(DispatcherTest, HelloAnswersTheHelloResultAndChecksTheProtocol) {
    desktop->permissionReport.items = {{"accessibility", "denied", true,
                                        "permission.accessibility.missing", std::nullopt,
                                        std::nullopt}};
    Json result = ok("hello");
    EXPECT_EQ(result, dispatcher->helloResult());
    EXPECT_EQ(result["protocol"], 1);
    EXPECT_EQ(result["capabilities"],
              Json::array({"ax_tree", "screenshot", "settle", "wait", "find", "unchanged"}));
    EXPECT_EQ(result["permissions"]["ready"], false);
    EXPECT_EQ(ok("hello", {{"protocol", 1.0}})["protocol"], 1);

    for (const Json& wanted : {Json(2), Json("1"), Json(nullptr), Json(true)}) {
        Json answer =
            send(Json{{"id", "h"}, {"op", "hello"}, {"args", {{"protocol", wanted}}}}.dump());
        EXPECT_EQ(
            Wire::encode(answer),
            R"({"error":{"code":"protocol_mismatch","details":{"helper":1},"message":"this helper speaks protocol 1"},"id":"h","ok":false})")
            << wanted;
    }
}

TEST_F(DispatcherTest, ParseFailuresAreAnsweredWithTheIdThatCouldBeRead) {
    EXPECT_EQ(Wire::encode(send(R"({"id":"a","op":"nope"})")),
              R"({"error":{"code":"unknown_op","message":"unknown op nope"},"id":"a","ok":false})");
    EXPECT_EQ(send("[1]")["id"], nullptr);
}

TEST_F(DispatcherTest, ConfigureReplacesTheBlockListWhole) {
    desktop->appList = {{1, macApp("com.a"), false}, {2, macApp("com.b"), true}};
    EXPECT_EQ(ok("configure", {{"blockedApps", {{{"platform", "macos"}, {"bundleId", "com.a"}}}}}),
              Json({{"blockedApps", 1}}));
    Json apps = ok("list_apps")["apps"];
    EXPECT_EQ(apps[0]["blocked"], true);
    EXPECT_EQ(apps[1]["blocked"], false);

    ok("configure", {{"blockedApps", {{{"platform", "macos"}, {"bundleId", "com.b"}}}}});
    apps = ok("list_apps")["apps"];
    EXPECT_EQ(apps[0]["blocked"], false);
    EXPECT_EQ(apps[1]["blocked"], true);

    // A refused configure leaves the list as it was.
    error("configure");
    error("configure", {{"blockedApps", {{{"platform", "android"}}}}});
    EXPECT_EQ(ok("list_apps")["apps"][1]["blocked"], true);

    EXPECT_EQ(ok("configure", {{"blockedApps", Json::array()}}), Json({{"blockedApps", 0}}));
    EXPECT_EQ(ok("list_apps")["apps"][1]["blocked"], false);
}

TEST_F(DispatcherTest, ListAppsMarksTerminalsIgnoringCase) {
    desktop->appList = {{7, macApp("COM.APPLE.TERMINAL"), true}};
    EXPECT_EQ(
        ok("list_apps"),
        Json::parse(
            R"({"apps":[{"app":{"bundleId":"COM.APPLE.TERMINAL","platform":"macos"},"blocked":false,"frontmost":true,"pid":7,"terminal":true}]})"));
}

TEST_F(DispatcherTest, ListWindowsLeavesUnreadBlockedAppsAndTerminalsOut) {
    WindowInfo blockedWindow{
        "w1",  1,    macApp("com.blocked"), "Secret", Rect{0, 0, 10, 10}, "1", 2, "window",
        false, false};
    desktop->listing = WindowListing{
        {blockedWindow},
        {{2, macApp("com.blocked"), "late"}, {3, macApp("com.apple.Terminal"), "late"}}};
    ok("configure", {{"blockedApps", {{{"platform", "macos"}, {"bundleId", "com.blocked"}}}}});
    Json result = ok("list_windows");
    EXPECT_EQ(result["partial"], false);
    EXPECT_EQ(result["unread"], Json::array());
    ASSERT_EQ(result["windows"].size(), 1u);
    EXPECT_EQ(result["windows"][0]["blocked"], true);
    EXPECT_EQ(result["windows"][0].size(), 12u);

    desktop->listing->unread.push_back({4, macApp("com.slow"), "late"});
    result = ok("list_windows", {{"pid", nullptr}});
    EXPECT_EQ(result["partial"], true);
    EXPECT_EQ(
        result["unread"],
        Json::parse(
            R"([{"app":{"bundleId":"com.slow","platform":"macos"},"pid":4,"reason":"late"}])"));
}

TEST_F(DispatcherTest, ListWindowsWithoutAListingOfItsOwnIsNeverPartial) {
    desktop->windowList = {{"w1", 1, macApp("com.a"), "A", {}, "1", 1, "window", true, false},
                           {"w2", 2, macApp("com.b"), "B", {}, "1", 1, "window", false, false}};
    Json result = ok("list_windows", {{"pid", 2}});
    EXPECT_EQ(result["partial"], false);
    ASSERT_EQ(result["windows"].size(), 1u);
    EXPECT_EQ(result["windows"][0]["windowId"], "w2");
    // A pid beyond 32 bits names no process; it is refused, not truncated.
    EXPECT_EQ(error("list_windows", {{"pid", 1LL << 40}})["code"], "bad_request");
}

TEST_F(DispatcherTest, StatusOfAFreshDispatcher) {
    desktop->locked = true;
    EXPECT_EQ(
        ok("status"),
        Json::parse(
            R"({"epoch":0,"humanInterrupted":false,"lease":null,"screenLocked":true,"secureDesktop":false})"));
}

TEST_F(DispatcherTest, ClassifyWithEmptyArgumentsIsAPressOfAnUnnamedButton) {
    EXPECT_EQ(ok("classify")["kind"], "unknown");
    EXPECT_EQ(ok("classify", {{"name", "Pay now"}})["kind"], "money");
    EXPECT_EQ(ok("classify", {{"name", "Pay now"}, {"terminal", true}})["kind"], "unknown");
    // A wrong type counts as absent.
    EXPECT_EQ(ok("classify", {{"name", "Pay now"}, {"terminal", 1}})["kind"], "money");
}

// The classifier input that a classify request's arguments decode to.
ClassifyInput classifyArgs(const char* args) {
    auto outcome = parseRequest(std::string(R"({"id":"c","op":"classify","args":)") + args + "}");
    const Request& request = std::get<Request>(outcome);
    return request.get<ClassifyArgs>()->input;
}

TEST_F(DispatcherTest, ClassifyInputReadsEveryFieldAndDefaults) {
    ClassifyInput input = classifyArgs(
        R"({"actionType":"key","role":"textfield","name":"n","terminal":true,"key":"return","modifiers":["cmd"],"text":"t","focusedRole":"fr","focusedName":"fn","defaultButtonName":"d"})");
    EXPECT_EQ(input.actionType, "key");
    EXPECT_EQ(input.role, "textfield");
    EXPECT_TRUE(input.terminal);
    EXPECT_EQ(input.key, "return");
    EXPECT_EQ(input.modifiers, std::vector<std::string>{"cmd"});
    EXPECT_EQ(input.text, "t");
    EXPECT_EQ(input.focusedRole, "fr");
    EXPECT_EQ(input.focusedName, "fn");
    EXPECT_EQ(input.defaultButtonName, "d");
    EXPECT_FALSE(input.systemCalculator);

    ClassifyInput defaults = classifyArgs(R"({"actionType":3,"modifiers":["cmd",1]})");
    EXPECT_EQ(defaults.actionType, "press");
    EXPECT_EQ(defaults.role, "button");
    EXPECT_EQ(defaults.name, "");
    EXPECT_FALSE(defaults.key);
    EXPECT_TRUE(defaults.modifiers.empty());
}

TEST_F(DispatcherTest, DesktopErrorsPassThroughAndOtherErrorsBecomeInternal) {
    EXPECT_EQ(
        Wire::encode(send(R"({"id":"p","op":"request_permission","args":{"name":"camera"}})")),
        R"({"error":{"code":"bad_request","message":"no permission named camera"},"id":"p","ok":false})");
    desktop->snapshotFailure =
        HelperError(ErrorCode::permissionMissing, "grant accessibility", ResultStatus::refused);
    EXPECT_EQ(error("observe", {{"windowId", "w1"}})["code"], "permission_missing");
}

TEST_F(DispatcherTest, ShutdownStopsBothWatchesAndFreesTheLease) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    EXPECT_FALSE(dispatcher->shuttingDown());
    EXPECT_EQ(ok("shutdown"), Json::object());
    EXPECT_TRUE(dispatcher->shuttingDown());
    EXPECT_EQ(desktop->inputWatchStops, 1);
    EXPECT_EQ(desktop->siteWatchStops, 1);
    EXPECT_EQ(ok("status")["lease"], nullptr);
    EXPECT_EQ(ok("status")["epoch"], 1);
}

// --- the lease ---

struct LeaseStep {
    const char* action;  // "acquire X", "release X", "input", "preempt X"
    Json expect;         // the lease answer, or the status after an input
};

TEST_F(DispatcherTest, LeaseTableOfStatesAndTransitions) {
    const std::vector<LeaseStep> steps = {
        {"acquire a", R"({"leaseId":"a","epoch":1,"held":true})"_json},
        {"acquire a", R"({"leaseId":"a","epoch":2,"held":true})"_json},
        {"acquire b", R"({"leaseId":"b","epoch":3,"held":true})"_json},
        {"release a", R"({"leaseId":"a","epoch":3,"held":true})"_json},
        {"input", R"({"lease":"b","epoch":3,"humanInterrupted":true})"_json},
        {"input", R"({"lease":"b","epoch":3,"humanInterrupted":true})"_json},
        {"acquire b", R"({"leaseId":"b","epoch":4,"held":true})"_json},
        {"input", R"({"lease":"b","epoch":4,"humanInterrupted":true})"_json},
        {"release b", R"({"leaseId":"b","epoch":4,"held":false})"_json},
        {"input", R"({"lease":null,"epoch":4,"humanInterrupted":false})"_json},
        {"release b", R"({"leaseId":"b","epoch":4,"held":false})"_json},
    };
    for (const auto& step : steps) {
        std::string action = step.action;
        if (action == "input") {
            desktop->humanInput("keyboard");
            Json status = ok("status");
            status.erase("screenLocked");
            status.erase("secureDesktop");
            EXPECT_EQ(status, step.expect) << action;
        } else {
            auto space = action.find(' ');
            EXPECT_EQ(ok("lease",
                         {{"op", action.substr(0, space)}, {"leaseId", action.substr(space + 1)}}),
                      step.expect)
                << action;
        }
    }
    // One human_input per lease: the first input after each acquisition.
    auto raised = takeEvents();
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0]["event"], "human_input");
    EXPECT_EQ(raised[0]["data"], Json::parse(R"({"leaseId":"b","source":"keyboard"})"));
    EXPECT_EQ(raised[1]["data"]["leaseId"], "b");
    // A release of another id leaves the held lease's watch running.
    EXPECT_EQ(desktop->inputWatchStarts, 4);
    EXPECT_EQ(desktop->inputWatchStops, 2);
}

TEST_F(DispatcherTest, PreemptedReleaseIsAnsweredAsNotHeldAndStillStopsTheWatch) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    std::string line = R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"L"}})";
    dispatcher->preempt(line);
    EXPECT_EQ(ok("status")["lease"], nullptr);
    EXPECT_EQ(desktop->inputWatchStops, 0);
    EXPECT_EQ(send(line)["result"], Json::parse(R"({"leaseId":"L","epoch":1,"held":false})"));
    EXPECT_EQ(desktop->inputWatchStops, 1);
}

TEST_F(DispatcherTest, PreemptActsOnlyOnAMatchingRelease) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    for (const char* line : {
             R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"M"}})",
             R"({"id":"r","op":"lease","args":{"op":"acquire","leaseId":"L"}})",
             R"({"id":"r","op":"lease","args":{"op":"release","leaseId":1}})",
             R"({"id":"r","op":"lease","args":["release"]})",
             R"({"id":"r","op":"status","args":{"op":"release","leaseId":"L"}})",
             R"(not json)",
             R"([{"op":"lease"}])",
         })
        dispatcher->preempt(line);
    EXPECT_EQ(ok("status")["lease"], "L");
    EXPECT_EQ(ok("status")["epoch"], 1);
}

TEST_F(DispatcherTest, PreemptSeesAReleaseSpelledWithEscapes) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    dispatcher->preempt(
        R"({"id":"r","op":"le\u0061se","args":{"op":"rel\u0065ase","leaseId":"L"}})");
    EXPECT_EQ(ok("status")["lease"], nullptr);
}

TEST_F(DispatcherTest, HumanInputFromManyThreadsIsReportedOnce) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    std::vector<std::thread> watchers;
    for (int i = 0; i < 8; ++i)
        watchers.emplace_back([this, i] { desktop->humanInput(i % 2 ? "mouse" : "keyboard"); });
    for (auto& t : watchers) t.join();
    EXPECT_EQ(takeEvents().size(), 1u);
}

TEST_F(DispatcherTest, EventsAreStampedWithTheDispatchersClock) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    ok("site_watch", {{"on", true}});
    desktop->humanInput("mouse");
    desktop->siteReading("a.com");
    auto raised = takeEvents();
    ASSERT_EQ(raised.size(), 2u);
    for (const auto& event : raised) EXPECT_EQ(event["at"], "2026-01-01T10:00:00.000Z") << event;
}

TEST_F(DispatcherTest, TheInputCallbackDoesNothingOnceTheDispatcherIsGone) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    dispatcher.reset();
    desktop->humanInput("mouse");
    EXPECT_TRUE(takeEvents().empty());
}

// --- site watch ---

TEST_F(DispatcherTest, SiteWatchReportsChangesOnlyAndRestartsFresh) {
    EXPECT_EQ(ok("site_watch", {{"on", true}}), Json({{"on", true}}));
    for (auto site : std::vector<std::optional<std::string>>{"a.com", "a.com", std::nullopt,
                                                             std::nullopt, "b.com"})
        desktop->siteReading(site);
    auto raised = takeEvents();
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0]["event"], "site_changed");
    EXPECT_EQ(raised[0]["data"], Json({{"host", "a.com"}}));
    EXPECT_EQ(raised[1]["data"], Json({{"host", nullptr}}));
    EXPECT_EQ(raised[2]["data"], Json({{"host", "b.com"}}));

    // Switching on again re-reports the current site.
    ok("site_watch", {{"on", true}});
    desktop->siteReading("b.com");
    EXPECT_EQ(takeEvents().size(), 1u);

    EXPECT_EQ(ok("site_watch", {{"on", false}}), Json({{"on", false}}));
    desktop->siteReading("c.com");
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(desktop->siteWatchStarts, 2);
    EXPECT_EQ(desktop->siteWatchStops, 3);
}

}  // namespace
}  // namespace quill::testing
