// settle, ifChanged, find and wait on the scripted desktop, whose window
// changes with the time of the clock the dispatcher waits on; that clock
// jumps to the end of each pause, so a 30-second wait costs nothing.
//
// The window of w42, drawn at its first reading:
// (AXWindow "Compose"
//   (AXGroup "Header"
//     (AXButton "Send…" [press])
//     (AXTextField "Password" secure value="hunter2"))
//   (AXTextField "Subject" value="Lunch on Friday" [set_value focus]))
// and what the knobs below add, rename or take away as time passes.
#include <gtest/gtest.h>

#include <string>

#include "dispatcher_fixture.h"
#include "tree_fixture.h"

namespace quill::testing {
namespace {

class BetweenSteps : public DispatcherTest {
  public:
    BetweenSteps() {
        desktop->windowList = {window()};
        desktop->trees["w42"] = [this] { return tree(); };
    }

    static WindowInfo window() {
        WindowInfo w = fixtureWindow();
        w.windowId = "w42";
        w.pid = 42;
        w.title = "Compose";
        return w;
    }

    RawSnapshot tree() {
        const double t = waits->elapsed();
        ++reads;
        if (onRead) onRead(reads);
        if (closesAt && t >= *closesAt)
            throw HelperError(ErrorCode::windowNotFound, "no window w42", ResultStatus::refused);
        auto root = makeNode("AXWindow", "window", "Compose");
        auto& header = root->append(makeNode("AXGroup", "group", "Header"));
        header.append(makeNode("AXButton", "button", "Send…", {"press"}));
        auto& password = header.append(makeNode("AXTextField", "textfield", "Password"));
        password.secure = true;
        password.value = "hunter2";
        auto& subject =
            root->append(makeNode("AXTextField", "textfield", "Subject", {"set_value", "focus"}));
        subject.value = "Lunch on Friday";
        // Still loading: the status line is renamed on every reading until then.
        if (t < busyUntil)
            root->append(
                makeNode("AXStaticText", "statictext", "Loading " + std::to_string(reads)));
        if (dialogAt && t >= *dialogAt)
            root->append(makeNode("AXButton", "button", "Confirm", {"press"}));
        return RawSnapshot{window(), std::move(root), false};
    }

    Json observe(Json args) {
        args["windowId"] = "w42";
        return ok("observe", args);
    }

    double busyUntil = 0;             // the window changes on every reading before this
    std::optional<double> dialogAt;   // a Confirm button appears from then on
    std::optional<double> closesAt;   // the window is gone from then on
    std::function<void(int)> onRead;  // called with the reading's number
    int reads = 0;
};

// --- observe with settle ---

struct SettleCase {
    const char* name;
    double busyUntil;
    double settle;
    bool settled;
    long settleMs;
};

TEST_F(BetweenSteps, SettleAnswersOnceTheWindowIsQuietOrAtItsLimit) {
    const SettleCase cases[] = {
        {"a still window, after one quiet interval", 0, 5, true, 300},
        {"a window busy for 1 s, 0.3 s after its last change", 1.0, 5, true, 1300},
        {"a window that never settles, at the limit", 100, 2, false, 2000},
        {"a limit shorter than the quiet interval", 0, 0.1, false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        busyUntil = waits->elapsed() + c.busyUntil;
        Json answer = observe({{"settle", c.settle}});
        EXPECT_EQ(answer["settled"], c.settled);
        // Within one poll of the ideal: the change is seen by a reading.
        EXPECT_NEAR(answer["settleMs"].get<double>(), c.settleMs, 60);
        EXPECT_TRUE(answer.contains("root"));
    }
}

TEST_F(BetweenSteps, WithoutSettleObserveReadsOnceAndSaysNothingOfSettling) {
    Json answer = observe(Json::object());
    EXPECT_FALSE(answer.contains("settled"));
    EXPECT_FALSE(answer.contains("settleMs"));
    EXPECT_EQ(desktop->snapshotCalls.size(), 1u);
}

TEST_F(BetweenSteps, ABrokerThatReleasesItsLeaseEndsASettleAtOnce) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    busyUntil = 100;
    onRead = [this](int n) {
        if (n == 3)
            dispatcher->preempt(R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"L"}})");
    };
    Json answer = observe({{"settle", 10}});
    EXPECT_EQ(answer["settled"], false);
    EXPECT_EQ(reads, 3);
    EXPECT_LT(answer["settleMs"].get<long>(), 200);
}

// --- observe with ifChanged ---

TEST_F(BetweenSteps, IfChangedAnswersUnchangedWithoutTheTreeOnlyWhileTheVersionHolds) {
    const std::string version = observe(Json::object())["observationVersion"];
    Json same = observe({{"ifChanged", version}});
    EXPECT_EQ(same,
              (Json{{"windowId", "w42"}, {"observationVersion", version}, {"unchanged", true}}));

    dialogAt = waits->elapsed();
    Json changed = observe({{"ifChanged", version}});
    EXPECT_FALSE(changed.contains("unchanged"));
    EXPECT_TRUE(changed.contains("root"));
    EXPECT_NE(changed["observationVersion"], version);
}

TEST_F(BetweenSteps, IfChangedWithSettleComparesTheSettledReading) {
    const std::string version = observe(Json::object())["observationVersion"];
    Json answer = observe({{"ifChanged", version}, {"settle", 1}});
    EXPECT_EQ(answer["unchanged"], true);
    EXPECT_EQ(answer["settled"], true);
}

// --- find ---

TEST_F(BetweenSteps, FindMatchesEveryFieldItIsGivenAndShowsTheAncestors) {
    struct Row {
        const char* name;
        Json query;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {"a part of the name, any case, without the ellipsis", {{"name", "SEND"}}, {"Send…"}},
        {"role", {{"role", "textfield"}}, {"Password", "Subject"}},
        {"role and name", {{"role", "textfield"}, {"name", "subj"}}, {"Subject"}},
        {"a part of the value", {{"value", "friday"}}, {"Subject"}},
        {"a password field's value is never compared", {{"value", "hunter"}}, {}},
        {"commit kind", {{"commitKind", "send_external"}}, {"Send…"}},
        {"focused", {{"focused", true}}, {}},
        {"offered action", {{"action", "set_value"}}, {"Subject"}},
        {"a field that fails", {{"role", "button"}, {"enabled", false}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Json answer = ok("find", {{"windowId", "w42"}, {"query", row.query}});
        std::vector<std::string> names;
        for (const auto& match : answer["matches"]) {
            names.push_back(match["name"]);
            EXPECT_FALSE(match.contains("children"));
        }
        EXPECT_EQ(names, row.found);
        EXPECT_EQ(answer["truncated"], false);
    }
    Json send = ok("find", {{"windowId", "w42"}, {"query", {{"name", "send"}}}})["matches"][0];
    EXPECT_EQ(send["path"], (Json::array({{{"role", "window"}, {"name", "Compose"}},
                                          {{"role", "group"}, {"name", "Header"}}})));
    EXPECT_EQ(send["commitKind"], "send_external");
}

TEST_F(BetweenSteps, APasswordFieldFoundByRoleOrNameHasNoValue) {
    for (const Json& query : {Json{{"name", "password"}}, Json{{"role", "textfield"}}}) {
        Json answer = send(
            Json{{"id", "f"}, {"op", "find"}, {"args", {{"windowId", "w42"}, {"query", query}}}}
                .dump());
        const std::string text = answer.dump();
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        const Json& field = answer["result"]["matches"][0];
        EXPECT_EQ(field["secure"], true);
        EXPECT_FALSE(field.contains("value"));
        EXPECT_EQ(field["actions"], Json::array());
    }
}

TEST_F(BetweenSteps, FindStopsAtMaxResultsAndSaysSo) {
    Json answer =
        ok("find", {{"windowId", "w42"}, {"query", {{"enabled", true}}}, {"maxResults", 2}});
    EXPECT_EQ(answer["matches"].size(), 2u);
    EXPECT_EQ(answer["truncated"], true);
}

// A window of 20,000 elements, the one asked for last in tree order:
// (AXWindow (AXGroup (AXButton "Item 0") ... (AXButton "Item 19997") (AXButton "Needle")))
TEST_F(BetweenSteps, FindOnAHugeWindowReadsAsFarAsItsLimitsAndSaysWhenCut) {
    desktop->trees["w43"] = [] {
        auto root = makeNode("AXWindow", "window", "Huge");
        auto& group = root->append(makeNode("AXGroup", "group"));
        for (int i = 0; i < 19997; ++i)
            group.append(makeNode("AXButton", "button", "Item " + std::to_string(i), {"press"}));
        group.append(makeNode("AXButton", "button", "Needle", {"press"}));
        WindowInfo w = window();
        w.windowId = "w43";
        return RawSnapshot{w, std::move(root), false};
    };
    Json whole =
        ok("find", {{"windowId", "w43"}, {"query", {{"name", "needle"}}}, {"maxNodes", 20000}});
    ASSERT_EQ(whole["matches"].size(), 1u);
    EXPECT_EQ(whole["truncated"], false);
    EXPECT_EQ(desktop->snapshotCalls.back().maxNodes, 20000);
    // The fake hands over the whole tree whatever the limit; the observation
    // cuts it, as a platform would have.
    Json cut = ok("find", {{"windowId", "w43"}, {"query", {{"name", "needle"}}}});
    EXPECT_EQ(desktop->snapshotCalls.back().maxNodes, 1500);
    EXPECT_EQ(cut["observationVersion"].is_string(), true);
}

TEST_F(BetweenSteps, VersionsThatFindWaitAndASettledObserveAnswerCanBePlannedOn) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    auto planOn = [&](const std::string& version) {
        Json env = {{"runId", "r"},
                    {"stepId", "s"},
                    {"idempotencyKey", version},
                    {"leaseId", "L"},
                    {"windowId", "w42"},
                    {"observationVersion", version},
                    {"expiresAt", Wire::time(clock + std::chrono::seconds(30))},
                    {"clearedKinds", Json::array()}};
        Json action = {
            {"type", "focus"},
            {"elementId", ok("find", {{"windowId", "w42"},
                                      {"query", {{"name", "subject"}}}})["matches"][0]["id"]}};
        return ok("act", {{"envelope", env}, {"action", action}})["status"];
    };
    // A fresh dispatcher has answered nothing yet; each answer below is its first.
    EXPECT_EQ(planOn(ok("find", {{"windowId", "w42"},
                                 {"query", {{"role", "button"}}}})["observationVersion"]),
              "executed");
    dialogAt = waits->elapsed();
    EXPECT_EQ(
        planOn(ok("wait", {{"windowId", "w42"},
                           {"until", {{"element", {{"name", "confirm"}}}}}})["observationVersion"]),
        "executed");
    dialogAt.reset();
    EXPECT_EQ(planOn(ok("wait", {{"windowId", "w42"},
                                 {"until", {{"settled", true}}}})["observationVersion"]),
              "executed");
}

// --- wait ---

TEST_F(BetweenSteps, WaitAnswersWhenItsConditionHoldsOrItsTimeIsUp) {
    struct Row {
        const char* name;
        std::function<void(BetweenSteps&)> scene;  // from the start of the wait
        Json args;
        bool met;
        long waitedMs;
        const char* endedBy;  // when not met
    };
    const Row rows[] = {
        {"a dialog's button that appears after 1.2 s",
         [](BetweenSteps& t) { t.dialogAt = t.waits->elapsed() + 1.2; },
         {{"until", {{"element", {{"name", "confirm"}}}}}},
         true,
         1200,
         nullptr},
        {"an element that never comes",
         [](BetweenSteps&) {},
         {{"timeout", 2}, {"until", {{"element", {{"name", "confirm"}}}}}},
         false,
         2000,
         "timeout"},
        {"an element already gone",
         [](BetweenSteps&) {},
         {{"until", {{"elementGone", {{"name", "confirm"}}}}}},
         true,
         0,
         nullptr},
        {"a change of version after 0.5 s",
         [](BetweenSteps& t) { t.dialogAt = t.waits->elapsed() + 0.5; }, Json::object(), true, 500,
         nullptr},
        {"a window busy for 1 s settles 0.3 s later",
         [](BetweenSteps& t) { t.busyUntil = t.waits->elapsed() + 1; },
         {{"until", {{"settled", true}}}},
         true,
         1300,
         nullptr},
        {"a window that never settles",
         [](BetweenSteps& t) { t.busyUntil = 1e9; },
         {{"timeout", 3}, {"until", {{"settled", true}}}},
         false,
         3000,
         "timeout"},
        {"a wait whose window closes",
         [](BetweenSteps& t) { t.closesAt = t.waits->elapsed() + 0.7; },
         {{"until", {{"element", {{"name", "confirm"}}}}}},
         false,
         700,
         "window_closed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dialogAt.reset();
        closesAt.reset();
        busyUntil = 0;
        const std::string before = observe(Json::object())["observationVersion"];
        row.scene(*this);
        Json args = row.args;
        args["windowId"] = "w42";
        if (!args.contains("until")) args["until"] = {{"changedFrom", before}};
        Json answer = ok("wait", args);
        EXPECT_EQ(answer["met"], row.met) << answer.dump();
        EXPECT_NEAR(answer["waitedMs"].get<double>(), row.waitedMs, 60);
        if (row.endedBy)
            EXPECT_EQ(answer["endedBy"], row.endedBy);
        else
            EXPECT_FALSE(answer.contains("endedBy"));
    }
}

TEST_F(BetweenSteps, AnElementWaitAnswersTheMatchAndItsVersion) {
    dialogAt = waits->elapsed() + 1;
    Json answer = ok("wait", {{"windowId", "w42"},
                              {"until", {{"element", {{"role", "button"}, {"name", "confirm"}}}}}});
    EXPECT_EQ(answer["match"]["name"], "Confirm");
    EXPECT_EQ(answer["match"]["path"], (Json::array({{{"role", "window"}, {"name", "Compose"}}})));
    EXPECT_EQ(answer["observationVersion"], observe(Json::object())["observationVersion"]);
}

TEST_F(BetweenSteps, AnElementGoneWaitIsMetWhenItsWindowCloses) {
    closesAt = waits->elapsed() + 0.4;
    Json answer =
        ok("wait", {{"windowId", "w42"}, {"until", {{"elementGone", {{"name", "send"}}}}}});
    EXPECT_EQ(answer["met"], true);
    EXPECT_EQ(answer["windowClosed"], true);
}

TEST_F(BetweenSteps, AWindowWaitFindsANewWindowByPidAndTitle) {
    WindowInfo dialog = window();
    dialog.windowId = "w77";
    dialog.title = "Save Changes?";
    const double appearAt = waits->elapsed() + 0.6;
    int listings = 0;
    desktop->onWindows = [&](std::optional<std::int32_t> pid) {
        ++listings;
        EXPECT_EQ(pid, 42);
        if (waits->elapsed() < appearAt) return std::vector<WindowInfo>{window()};
        return std::vector<WindowInfo>{window(), dialog};
    };
    Json answer = ok("wait", {{"until", {{"window", {{"pid", 42}, {"titleContains", "SAVE"}}}}}});
    EXPECT_EQ(answer["met"], true);
    EXPECT_EQ(answer["window"]["windowId"], "w77");
    EXPECT_NEAR(answer["waitedMs"].get<double>(), 600, 60);
    EXPECT_GT(listings, 1);
}

TEST_F(BetweenSteps, AWaitEndsAtOnceWhenTheBrokerReleasesItsLease) {
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    onRead = [this](int n) {
        if (n == 4)
            dispatcher->preempt(R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"L"}})");
    };
    Json answer =
        ok("wait",
           {{"windowId", "w42"}, {"timeout", 30}, {"until", {{"element", {{"name", "confirm"}}}}}});
    EXPECT_EQ(answer["met"], false);
    EXPECT_EQ(answer["endedBy"], "lease_released");
    EXPECT_EQ(reads, 4);
    // A wait needs no lease: without one it runs to its time.
    onRead = nullptr;
    Json alone =
        ok("wait",
           {{"windowId", "w42"}, {"timeout", 1}, {"until", {{"element", {{"name", "confirm"}}}}}});
    EXPECT_EQ(alone["endedBy"], "timeout");
}

// --- arguments ---

TEST_F(BetweenSteps, BadArgumentsAreRefusedWithTheirRule) {
    struct Row {
        const char* op;
        Json args;
        const char* message;
    };
    const Row rows[] = {
        {"observe", {{"windowId", "w42"}, {"settle", 11}}, "settle must be a number in 0...10"},
        {"observe", {{"windowId", "w42"}, {"settle", "1"}}, "settle must be a number in 0...10"},
        {"observe",
         {{"windowId", "w42"}, {"ifChanged", "v1"}},
         "ifChanged must look like o<epoch>-<16 hex>"},
        {"find", {{"windowId", "w42"}}, "query must be an object"},
        {"find",
         {{"windowId", "w42"}, {"query", Json::object()}},
         "query needs at least one of role, name, value, commitKind, focused, enabled, action"},
        {"find",
         {{"windowId", "w42"}, {"query", {{"colour", "red"}}}},
         "query has no field colour"},
        {"find",
         {{"windowId", "w42"}, {"query", {{"name", "…"}}}},
         "query.name must hold a letter or a digit"},
        {"find",
         {{"windowId", "w42"}, {"query", {{"commitKind", "sending"}}}},
         "query.commitKind is not a kind"},
        {"find",
         {{"windowId", "w42"}, {"query", {{"role", "button"}}}, {"maxResults", 201}},
         "maxResults must be an integer in 1...200"},
        {"wait",
         {{"windowId", "w42"}},
         "until must hold one of element, elementGone, changedFrom, settled, window"},
        {"wait",
         {{"windowId", "w42"},
          {"until", {{"settled", true}, {"changedFrom", "o0-0000000000000000"}}}},
         "until must hold one of element, elementGone, changedFrom, settled, window"},
        {"wait", {{"until", {{"settled", true}}}}, "windowId must be a string of 1-64 characters"},
        {"wait",
         {{"windowId", "w42"}, {"timeout", 0.05}, {"until", {{"settled", true}}}},
         "timeout must be a number in 0.1...30"},
        {"wait", {{"until", {{"window", Json::object()}}}}, "window needs pid or titleContains"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        Json e = error(row.op, row.args);
        EXPECT_EQ(e["code"], "bad_request");
        EXPECT_EQ(e["message"], row.message);
    }
}

}  // namespace
}  // namespace quill::testing
