// The act pipeline: every gate in order, freshness, the result cache, the
// outcomes of perform and interruptions from other threads.
//
// The window is the shared fixture:
// (AXWindow "Untitled"
//   (AXButton "Close") (AXSheet (AXTextField "File name" focused) (AXTextField "Password" secure)
//                               (AXButton "Cancel") (AXButton#saveButton "Save" default))
//   (AXStaticText "Ready"))
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/desktop/observation.h"
#include "core/result_cache.h"
#include "dispatcher_fixture.h"
#include "offered_actions.h"
#include "tree_fixture.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

class ActTest : public DispatcherTest {
  public:
    ActTest() {
        setTree([](TreeFixture&) {});
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    }

    // Serves the fixture window, changed by `change`, on every read.
    void setTree(std::function<void(TreeFixture&)> change) {
        desktop->trees["w42"] = [change] {
            TreeFixture f = makeTreeFixture();
            change(f);
            return std::move(f.snapshot);
        };
    }

    // The id of the first node named `name` in a fresh reading.
    std::string idOf(const std::string& name) {
        auto observation = dispatcher->observe("w42", 40, 1500);
        std::function<const RawNode*(const RawNode&)> find =
            [&](const RawNode& node) -> const RawNode* {
            if (node.name == name) return &node;
            for (const auto& child : node.children)
                if (auto* hit = find(*child)) return hit;
            return nullptr;
        };
        const RawNode* node = find(observation->root());
        EXPECT_NE(node, nullptr) << name;
        return node ? *observation->id(*node) : "";
    }
    std::string currentVersion() { return dispatcher->observe("w42", 40, 1500)->version(); }
    // Serves the changed window and plans the step on it.
    void replan(Json& env, std::function<void(TreeFixture&)> change) {
        setTree(std::move(change));
        env["observationVersion"] = currentVersion();
    }
    // Opens every gate again: a plain desktop and window, no block list, a fresh lease.
    void openGates() {
        desktop->locked = desktop->secureDesktop = false;
        desktop->injectionReason.reset();
        setTree([](TreeFixture&) {});
        ok("configure", {{"blockedApps", Json::array()}});
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    }

    Json envelope(const std::string& key = "k1") {
        return {{"runId", "r"},
                {"stepId", "s"},
                {"idempotencyKey", key},
                {"leaseId", "L"},
                {"windowId", "w42"},
                {"observationVersion", currentVersion()},
                {"expiresAt", Wire::time(clock + 30s)},
                {"clearedKinds", Json::array()}};
    }
    Json act(const Json& env, const Json& action) {
        return ok("act", {{"envelope", env}, {"action", action}});
    }
    Json press(const std::string& name) { return {{"type", "press"}, {"elementId", idOf(name)}}; }
};

struct Refusal {
    const char* name;
    std::function<void(ActTest&, Json& envelope, Json& action)> setup;
    const char* code;
    std::string message;
    Json details;
    bool classified;  // refused after classification, so "kind" is known
};

TEST_F(ActTest, EveryGateRefusesInOrder) {
    const std::vector<Refusal> cases = {
        {"expired", [](ActTest& t, Json& e, Json&) { e["expiresAt"] = Wire::time(t.clock - 1ms); },
         "expired", "the step expired at 2026-01-01T09:59:59.999Z", Json::object(), false},
        {"expires now", [](ActTest& t, Json& e, Json&) { e["expiresAt"] = Wire::time(t.clock); },
         "expired", "the step expired at 2026-01-01T10:00:00.000Z", Json::object(), false},
        {"other lease", [](ActTest&, Json& e, Json&) { e["leaseId"] = "M"; }, "lease_required",
         "the broker does not hold this input lease", Json::object(), false},
        {"no lease",
         [](ActTest& t, Json&, Json&) {
             t.ok("lease", {{"op", "release"}, {"leaseId", "L"}});
         },
         "lease_required", "the broker does not hold this input lease", Json::object(), false},
        {"takeover", [](ActTest& t, Json&, Json&) { t.desktop->humanInput("mouse"); },
         "human_takeover", "the person took over; acquire a new lease and observe again",
         Json::object(), false},
        {"locked", [](ActTest& t, Json&, Json&) { t.desktop->locked = true; }, "screen_locked",
         "the screen is locked", Json::object(), false},
        {"secure desktop", [](ActTest& t, Json&, Json&) { t.desktop->secureDesktop = true; },
         "secure_desktop", "a secure desktop owns input", Json::object(), false},
        {"window gone", [](ActTest&, Json& e, Json&) { e["windowId"] = "w9"; }, "window_not_found",
         "no window w9", Json::object(), false},
        {"blocked",
         [](ActTest& t, Json&, Json&) {
             t.ok("configure",
                  {{"blockedApps", {{{"platform", "macos"}, {"bundleId", "com.example.Notes"}}}}});
         },
         "app_blocked",
         "this app is on the block list",
         {{"app", {{"platform", "macos"}, {"bundleId", "com.example.Notes"}, {"name", "Notes"}}}},
         false},
        {"other app",
         [](ActTest&, Json& e, Json&) {
             e["app"] = {{"platform", "macos"}, {"bundleId", "com.other"}};
         },
         "target_mismatch", "the window no longer belongs to the expected app", Json::object(),
         false},
        {"older epoch",
         [](ActTest& t, Json& e, Json&) {
             t.ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
             (void)e;
         },
         "stale_observation", "the window changed since the step was planned; observe again",
         nullptr, false},
        {"no element", [](ActTest&, Json&, Json& a) { a["elementId"] = "e0000000000000000"; },
         "element_not_found", "no element e0000000000000000 in the window", Json::object(), false},
        {"password target",
         [](ActTest& t, Json&, Json& a) {
             a = {{"type", "set_value"}, {"elementId", t.idOf("Password")}, {"value", "x"}};
         },
         "secure_field", "the target is a password field", Json::object(), false},
        {"password focused",
         [](ActTest& t, Json& e, Json& a) {
             t.setTree([](TreeFixture& f) {
                 f.fileName->focused = false;
                 f.password->focused = true;
             });
             e["observationVersion"] = t.currentVersion();
             a = {{"type", "type_text"}, {"text", "hello"}};
         },
         "secure_field", "a password field has the focus", Json::object(), false},
        {"not cleared",
         [](ActTest& t, Json& e, Json& a) {
             t.setTree([](TreeFixture& f) { f.cancel->name = "Pay now"; });
             e["observationVersion"] = t.currentVersion();
             a = t.press("Pay now");
             e["clearedKinds"] = {"delete", "send_external"};
         },
         "commit_not_cleared",
         "this money action was not cleared for this step",
         {{"kind", "money"}},
         true},
        {"not injectable",
         [](ActTest& t, Json&, Json& a) {
             t.desktop->injectionReason = "the app ignores synthetic input";
             a = {{"type", "type_text"}, {"text", "hello"}};
         },
         "not_injectable",
         "input cannot be injected into this window",
         {{"reason", "the app ignores synthetic input"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActTest& t = *this;
        openGates();
        Json env = envelope(std::string("key-") + c.name);
        Json action = press("Close");
        c.setup(t, env, action);
        Json planned = env["observationVersion"];
        std::size_t performedBefore = desktop->performed.size();

        Json result = act(env, action);
        EXPECT_EQ(result["status"], "refused");
        EXPECT_EQ(result["error"]["code"], c.code);
        EXPECT_EQ(result["error"]["message"], c.message);
        if (c.details.is_null()) {
            EXPECT_EQ(result["error"]["details"], Json({{"current", currentVersion()}}));
        } else if (c.details.empty()) {
            EXPECT_FALSE(result["error"].contains("details"));
        } else {
            EXPECT_EQ(result["error"]["details"], c.details);
        }
        if (!c.classified) {
            EXPECT_EQ(result["kind"], "unknown");
        }
        EXPECT_EQ(result["before"], Json({{"observationVersion", planned}}));
        EXPECT_EQ(result["duplicate"], false);
        EXPECT_EQ(result["durationMs"], 0);
        EXPECT_FALSE(result.contains("after"));
        EXPECT_FALSE(result.contains("method"));
        EXPECT_EQ(desktop->performed.size(), performedBefore);
        // Refusals are not cached: the same key is evaluated afresh.
        EXPECT_FALSE(dispatcher->resultCache().repeat(env["idempotencyKey"]));
    }
}

void focusPassword(TreeFixture& f) {
    f.fileName->focused = false;
    f.password->focused = true;
}
void payNow(TreeFixture& f) {
    f.cancel->name = "Pay now";
}

// A press on "Close", planned on the current window and changed by `setup`,
// and what must come of it.
struct Admission {
    const char* name;
    std::function<void(ActTest&, Json& envelope, Json& action)> setup;
    const char* code;  // nullptr: the step runs
    const char* kind;  // nullptr: not checked
};

void expectAdmissions(ActTest& t, const std::vector<Admission>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.openGates();
        Json env = t.envelope(std::string("key-") + c.name);
        Json action = t.press("Close");
        c.setup(t, env, action);
        std::size_t performedBefore = t.desktop->performed.size();
        Json result = t.act(env, action);
        if (c.code) {
            EXPECT_EQ(result["status"], "refused");
            EXPECT_EQ(result["error"]["code"], c.code);
        } else {
            EXPECT_EQ(result["status"], "executed") << result.dump();
        }
        if (c.kind) {
            EXPECT_EQ(result["kind"], c.kind);
        }
        EXPECT_EQ(t.desktop->performed.size(), performedBefore + (c.code ? 0 : 1));
    }
}

TEST_F(ActTest, WhenTwoGatesFailTheEarlierOneAnswers) {
    auto release = [](ActTest& t) { t.ok("lease", {{"op", "release"}, {"leaseId", "L"}}); };
    auto reacquire = [](ActTest& t) { t.ok("lease", {{"op", "acquire"}, {"leaseId", "L"}}); };
    const Json otherApp = {{"platform", "macos"}, {"bundleId", "com.other"}};
    expectAdmissions(
        *this,
        {
            {"expired, no lease",
             [&](ActTest& t, Json& e, Json&) {
                 e["expiresAt"] = Wire::time(t.clock - 1ms);
                 release(t);
             },
             "expired", "unknown"},
            {"no lease, locked",
             [&](ActTest& t, Json&, Json&) {
                 release(t);
                 t.desktop->locked = true;
             },
             "lease_required", "unknown"},
            {"other lease, takeover",
             [](ActTest& t, Json& e, Json&) {
                 e["leaseId"] = "M";
                 t.desktop->humanInput("mouse");
             },
             "lease_required", "unknown"},
            {"takeover, locked",
             [](ActTest& t, Json&, Json&) {
                 t.desktop->humanInput("mouse");
                 t.desktop->locked = true;
             },
             "human_takeover", "unknown"},
            {"locked, secure desktop",
             [](ActTest& t, Json&, Json&) { t.desktop->locked = t.desktop->secureDesktop = true; },
             "screen_locked", "unknown"},
            {"secure desktop, window gone",
             [](ActTest& t, Json& e, Json&) {
                 t.desktop->secureDesktop = true;
                 e["windowId"] = "w9";
             },
             "secure_desktop", "unknown"},
            {"blocked app, other app",
             [&](ActTest& t, Json& e, Json&) {
                 t.ok("configure",
                      {{"blockedApps",
                        {{{"platform", "macos"}, {"bundleId", "com.example.Notes"}}}}});
                 e["app"] = otherApp;
             },
             "app_blocked", "unknown"},
            {"other app, older epoch",
             [&](ActTest& t, Json& e, Json&) {
                 e["app"] = otherApp;
                 reacquire(t);
             },
             "target_mismatch", "unknown"},
            {"older epoch, no element",
             [&](ActTest& t, Json&, Json& a) {
                 reacquire(t);
                 a["elementId"] = "e0000000000000000";
             },
             "stale_observation", "unknown"},
            {"no element, password focused",
             [](ActTest& t, Json& e, Json& a) {
                 t.replan(e, focusPassword);
                 a = {{"type", "click"}, {"elementId", "e0000000000000000"}};
             },
             "element_not_found", "unknown"},
            {"password target, not cleared",
             [](ActTest& t, Json&, Json& a) {
                 a = {{"type", "key"},
                      {"key", "q"},
                      {"modifiers", {"cmd"}},
                      {"elementId", t.idOf("Password")}};
             },
             "secure_field", "unknown"},
            {"password focused, not cleared",
             [](ActTest& t, Json& e, Json& a) {
                 t.replan(e, [](TreeFixture& f) {
                     focusPassword(f);
                     payNow(f);
                 });
                 a = {{"type", "click"}, {"elementId", t.idOf("Pay now")}};
             },
             "secure_field", "unknown"},
            {"not cleared, not injectable",
             [](ActTest& t, Json& e, Json& a) {
                 t.replan(e, payNow);
                 a = {{"type", "click"}, {"elementId", t.idOf("Pay now")}};
                 t.desktop->injectionReason = "the app ignores synthetic input";
             },
             "commit_not_cleared", "money"},
        });
}

// Only the input fallbacks type into whatever has the focus, so only they
// are held back by a focused password field or a window that refuses input.
TEST_F(ActTest, TheFocusAndInjectionGatesHoldOnlyInputFallbacks) {
    auto click = [](Json& a) { a["type"] = "click"; };
    auto refusesInput = [](ActTest& t) { t.desktop->injectionReason = "no synthetic input"; };
    expectAdmissions(
        *this,
        {
            {"press, password focused",
             [](ActTest& t, Json& e, Json&) { t.replan(e, focusPassword); }, nullptr, nullptr},
            {"click, password focused",
             [&](ActTest& t, Json& e, Json& a) {
                 t.replan(e, focusPassword);
                 click(a);
             },
             "secure_field", nullptr},
            {"press, input refused", [&](ActTest& t, Json&, Json&) { refusesInput(t); }, nullptr,
             nullptr},
            {"click, input refused",
             [&](ActTest& t, Json&, Json& a) {
                 refusesInput(t);
                 click(a);
             },
             "not_injectable", nullptr},
        });
}

TEST_F(ActTest, AnUnknownKindMustBeClearedLikeACommit) {
    auto pressOk = [](ActTest& t, Json& a) {
        t.setTree([](TreeFixture& f) { f.cancel->name = "OK"; });
        a = t.press("OK");
    };
    auto clearing = [&](Json kinds) {
        return [=](ActTest& t, Json& e, Json& a) {
            pressOk(t, a);
            e["clearedKinds"] = kinds;
        };
    };
    expectAdmissions(
        *this, {
                   {"nothing cleared", clearing(Json::array()), "commit_not_cleared", "unknown"},
                   {"only commits cleared", clearing({"money", "delete", "run_job"}),
                    "commit_not_cleared", "unknown"},
                   {"unknown cleared", clearing({"unknown"}), nullptr, "unknown"},
               });
}

TEST_F(ActTest, AnExecutedPressCarriesAnAuditableResult) {
    std::string closeId = idOf("Close");
    desktop->onPerform = [](const Action&, const ActContext& context) {
        EXPECT_NE(context.target, nullptr);
        EXPECT_EQ(context.target->name, "Close");
        return PerformOutcome{"ax", ResultStatus::executed, Json{{"matches", true}},
                              Json{{"tries", 1}}};
    };
    Json env = envelope();
    env["policyVersion"] = "p7";
    Json result = act(env, press("Close"));
    EXPECT_EQ(result["status"], "executed");
    EXPECT_EQ(result["kind"], "internal_draft");
    EXPECT_EQ(
        result["target"],
        Json({{"windowId", "w42"},
              {"elementId", closeId},
              {"role", "button"},
              {"name", "Close"},
              {"app",
               {{"platform", "macos"}, {"bundleId", "com.example.Notes"}, {"name", "Notes"}}}}));
    EXPECT_EQ(result["before"]["observationVersion"], env["observationVersion"]);
    EXPECT_EQ(result["after"]["observationVersion"], env["observationVersion"]);
    EXPECT_EQ(result["method"], "ax");
    EXPECT_EQ(result["readback"], Json({{"matches", true}}));
    EXPECT_EQ(result["details"], Json({{"tries", 1}}));
    EXPECT_EQ(result["policyVersion"], "p7");
    EXPECT_EQ(result["startedAt"], "2026-01-01T10:00:00.000Z");
    EXPECT_FALSE(result.contains("error"));
}

TEST_F(ActTest, FreshnessNeedsTheEpochForElementActionsAndTheVersionForInput) {
    const std::string sameEpochOlder = currentVersion();
    setTree([](TreeFixture& f) { f.status->name = "Saved"; });
    Json env = envelope("press-old");
    env["observationVersion"] = sameEpochOlder;
    EXPECT_EQ(act(env, press("Close"))["status"], "executed");

    env = envelope("type-old");
    env["observationVersion"] = sameEpochOlder;
    Json result = act(env, {{"type", "type_text"}, {"text", "abc"}});
    EXPECT_EQ(result["error"]["code"], "stale_observation");
    EXPECT_EQ(result["error"]["details"], Json({{"current", currentVersion()}}));

    env = envelope("type-now");
    EXPECT_EQ(act(env, {{"type", "type_text"}, {"text", "abc"}})["status"], "executed");

    // An observation from an earlier lease is stale for every type.
    Json old = envelope("earlier-lease");
    ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
    EXPECT_EQ(act(old, press("Close"))["error"]["code"], "stale_observation");
}

// Every input fallback types or clicks wherever things stand now, so each
// needs the very version it was planned on; element actions only the epoch.
TEST_F(ActTest, EveryInputFallbackNeedsTheVersionItWasPlannedOn) {
    const std::string sameEpochOlder = currentVersion();
    setTree([](TreeFixture& f) { f.status->name = "Saved"; });
    const struct {
        Json action;
        bool fallback;
    } cases[] = {
        {{{"type", "key"}, {"key", "a"}}, true},
        {{{"type", "click"}, {"point", {{"x", 150}, {"y", 150}}}}, true},
        {{{"type", "scroll"}, {"dy", 3}}, true},
        {{{"type", "file_dialog"}, {"fileName", "a.txt"}}, true},
        {{{"type", "type_text"}, {"text", "abc"}}, true},
        {{{"type", "focus"}}, false},
        {{{"type", "menu"}, {"menuPath", {"Edit", "Copy"}}}, false},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.dump());
        Json env = envelope("older-" + std::to_string(step++));
        env["observationVersion"] = sameEpochOlder;
        env["clearedKinds"] = Json::array({"unknown"});
        Json result = act(env, c.action);
        if (c.fallback) {
            EXPECT_EQ(result["error"]["code"], "stale_observation");
            EXPECT_EQ(result["error"]["details"], Json({{"current", currentVersion()}}));
        } else {
            EXPECT_EQ(result["status"], "executed") << result.dump();
        }
    }
}

// In a terminal every press, key and click may run a command: the kind is
// unknown whatever the label says, so it needs clearing.
TEST_F(ActTest, ActingInATerminalWindowIsUnknown) {
    setTree([](TreeFixture& f) { f.snapshot.window.app.bundleId = "com.apple.Terminal"; });
    Json result = act(envelope("terminal-close"), press("Close"));
    EXPECT_EQ(result["status"], "refused");
    EXPECT_EQ(result["kind"], "unknown");
    EXPECT_EQ(result["error"]["code"], "commit_not_cleared");

    Json env = envelope("terminal-cleared");
    env["clearedKinds"] = Json::array({"unknown"});
    EXPECT_EQ(act(env, press("Close"))["status"], "executed");
}

TEST_F(ActTest, FocusWithoutElementReachesPerformWithoutTarget) {
    bool sawTarget = true;
    desktop->onPerform = [&](const Action&, const ActContext& context) {
        sawTarget = context.target != nullptr;
        return PerformOutcome{"ax", ResultStatus::executed, std::nullopt, Json::object()};
    };
    Json result = act(envelope(), {{"type", "focus"}});
    EXPECT_EQ(result["status"], "executed");
    EXPECT_EQ(result["kind"], "internal_draft");
    EXPECT_FALSE(sawTarget);
}

TEST_F(ActTest, MenuChoicesAreJudgedByTheLastMenuTitle) {
    auto observation = dispatcher->observe("w42", 40, 1500);
    Action menu(ActionType::menu);
    menu.menuPath = std::vector<std::string>{"File", "Delete Forever"};
    ClassifyInput input = Dispatcher::classifyInput(menu, &observation->root(), *observation);
    EXPECT_EQ(input.role, "menuitem");
    EXPECT_EQ(input.name, "Delete Forever");
    EXPECT_EQ(input.focusedName, "File name");
    EXPECT_EQ(input.defaultButtonName, "Save");
    Json env = envelope();
    Json result = act(env, {{"type", "menu"}, {"menuPath", {"File", "Delete Forever"}}});
    EXPECT_EQ(result["kind"], "delete");
    EXPECT_EQ(result["error"]["code"], "commit_not_cleared");
    env["clearedKinds"] = {"delete"};
    EXPECT_EQ(act(env, {{"type", "menu"}, {"menuPath", {"File", "Delete Forever"}}})["status"],
              "executed");
}

// A name cut for showing hides nothing from the judgement: "Next", blanks past
// the cut, then "Send". The other button's name agrees up to the cut.
TEST_F(ActTest, ANameLongerThanTheShownCutIsJudgedWhole) {
    const std::string blanks(600, ' ');
    setTree([&](TreeFixture& f) {
        for (auto [node, tail] : {std::pair{f.cancel, "Send"}, std::pair{f.close, "Close"}}) {
            ShownName name = cutName("Next" + blanks + tail, 500);
            node->name = std::move(name.shown);
            node->wholeName = std::move(name.whole);
        }
    });
    const std::string shown = "Next" + blanks.substr(0, 496);
    Json observation = ok("observe", {{"windowId", "w42"}});
    // The kinds shown beside the cut name, in walk order: the close button
    // first, then the sheet's.
    std::vector<Json> kinds;
    std::function<void(const Json&)> walk = [&](const Json& element) {
        if (element.value("name", "") == shown) kinds.push_back(element.value("commitKind", ""));
        for (const Json& child : element.value("children", Json::array())) walk(child);
    };
    walk(observation["root"]);
    EXPECT_EQ(kinds, (std::vector<Json>{"internal_draft", "send_external"}));

    Json env = envelope();
    auto observed = dispatcher->observe("w42", 40, 1500);
    const RawNode& sheet = *observed->root().children[1];
    const std::string sendId = *observed->id(*sheet.children[2]);
    Json result = act(env, {{"type", "press"}, {"elementId", sendId}});
    EXPECT_EQ(result["status"], "refused");
    EXPECT_EQ(result["kind"], "send_external");
    EXPECT_EQ(result["error"]["code"], "commit_not_cleared");
    EXPECT_TRUE(desktop->performed.empty());
    env["clearedKinds"] = {"send_external"};
    EXPECT_EQ(act(env, {{"type", "press"}, {"elementId", sendId}})["status"], "executed");
}

TEST_F(ActTest, RepeatsAreAnsweredFromTheCacheEvenAfterExpiry) {
    Json env = envelope("once");
    Json first = act(env, press("Close"));
    ASSERT_EQ(first["status"], "executed");
    clock += 1h;
    ok("lease", {{"op", "release"}, {"leaseId", "L"}});
    Json again = act(env, press("Close"));
    EXPECT_EQ(again["duplicate"], true);
    again["duplicate"] = false;
    EXPECT_EQ(again, first);
    EXPECT_EQ(desktop->performed.size(), 1u);
}

TEST_F(ActTest, ARefusedStepIsEvaluatedAfreshWithTheSameKey) {
    Json env = envelope("retry");
    env["leaseId"] = "M";
    EXPECT_EQ(act(env, press("Close"))["status"], "refused");
    env["leaseId"] = "L";
    EXPECT_EQ(act(env, press("Close"))["status"], "executed");
}

TEST(ResultCache, KeepsTheNewestThousandResults) {
    ResultCache cache;
    for (int i = 0; i < 1001; ++i) cache.remember("k" + std::to_string(i), Json{{"n", i}});
    EXPECT_EQ(cache.size(), 1000u);
    EXPECT_FALSE(cache.repeat("k0"));
    EXPECT_EQ(cache.repeat("k1"), (Json{{"n", 1}, {"duplicate", true}}));
    EXPECT_TRUE(cache.repeat("k1000"));
}

TEST_F(ActTest, AKeyDroppedFromTheCacheIsNewAgain) {
    const Json close = press("Close");
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(act(envelope("k" + std::to_string(i)), close)["duplicate"], false);
    EXPECT_FALSE(dispatcher->resultCache().repeat("k0"));
    Json again = act(envelope("k0"), close);
    EXPECT_EQ(again["duplicate"], false);
    EXPECT_EQ(again["status"], "executed");
    EXPECT_EQ(desktop->performed.size(), 1002u);
    EXPECT_FALSE(dispatcher->resultCache().repeat("k1"));
}

struct PerformCase {
    const char* name;
    std::function<PerformOutcome()> perform;
    const char* status;
    const char* code;  // nullptr: no error
    bool after;
};

TEST_F(ActTest, OutcomesOfPerform) {
    const std::vector<PerformCase> cases = {
        {"failed",
         []() -> PerformOutcome {
             throw HelperError(ErrorCode::actionFailed, "no", ResultStatus::failed);
         },
         "failed", "action_failed", true},
        {"desktop refused",
         []() -> PerformOutcome {
             throw HelperError(ErrorCode::targetNotFrontmost, "behind", ResultStatus::refused);
         },
         "refused", "target_not_frontmost", false},
        {"other error", []() -> PerformOutcome { throw std::runtime_error("boom"); }, "uncertain",
         "internal", true},
        {"odd throw", []() -> PerformOutcome { throw 42; }, "uncertain", "internal", true},
        {"uncertain",
         [] {
             return PerformOutcome{"input", ResultStatus::uncertain, std::nullopt, Json::object()};
         },
         "uncertain", nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->onPerform = [&](const Action&, const ActContext&) { return c.perform(); };
        Json env = envelope("outcome-" + std::to_string(n++));
        Json result = act(env, press("Close"));
        EXPECT_EQ(result["status"], c.status);
        if (c.code) {
            EXPECT_EQ(result["error"]["code"], c.code);
        } else {
            EXPECT_FALSE(result.contains("error"));
        }
        EXPECT_EQ(result.contains("after"), c.after);
        EXPECT_EQ(dispatcher->resultCache().repeat(env["idempotencyKey"]).has_value(),
                  std::string(c.status) != "refused");
    }
}

TEST_F(ActTest, AFailedAfterStateReadLeavesPerformsOutcomeWithoutAfter) {
    const std::vector<std::pair<const char*, std::function<RawSnapshot()>>> cases = {
        {"window closed",
         []() -> RawSnapshot {
             throw HelperError(ErrorCode::windowNotFound, "no window w42", ResultStatus::refused);
         }},
        {"read broke", []() -> RawSnapshot { throw std::runtime_error("tree read broke"); }},
    };
    int n = 0;
    for (const auto& [name, reading] : cases) {
        SCOPED_TRACE(name);
        openGates();
        desktop->onPerform = [this, reading = reading](const Action&, const ActContext&) {
            desktop->trees["w42"] = reading;
            return PerformOutcome{"ax", ResultStatus::executed, Json{{"matches", true}},
                                  Json::object()};
        };
        Json result = act(envelope("after-" + std::to_string(n++)), press("Close"));
        EXPECT_EQ(result["status"], "executed");
        EXPECT_EQ(result["readback"], Json({{"matches", true}}));
        EXPECT_FALSE(result.contains("error"));
        EXPECT_FALSE(result.contains("after"));
    }
}

TEST_F(ActTest, AFailureAfterPerformIsUncertainAndAnsweredOnce) {
    // Building the result reads the clock, which breaks once the action has run.
    onClockRead = [this] {
        if (!desktop->performed.empty()) throw std::runtime_error("clock broke");
    };
    Json env = envelope("after-perform");
    const Json action = press("Close");
    Json result = act(env, action);
    EXPECT_EQ(result["status"], "uncertain");
    EXPECT_EQ(result["error"]["code"], "internal");
    EXPECT_EQ(result["error"]["message"], "clock broke");
    EXPECT_EQ(result["duplicate"], false);
    EXPECT_EQ(desktop->performed.size(), 1u);

    Json again = act(env, action);
    EXPECT_EQ(again["duplicate"], true);
    EXPECT_EQ(again["status"], "uncertain");
    EXPECT_EQ(desktop->performed.size(), 1u);
}

TEST_F(ActTest, ReobservationUsesTheLimitsOfTheLastObserve) {
    ok("observe", {{"windowId", "w42"}, {"maxDepth", 80}});
    error("observe", {{"windowId", "w42"}, {"maxDepth", 90}, {"maxNodes", 0}});
    desktop->snapshotFailure =
        HelperError(ErrorCode::windowNotFound, "gone", ResultStatus::refused);
    error("observe", {{"windowId", "w42"}, {"maxDepth", 5}});
    desktop->snapshotFailure.reset();
    Json env = envelope();
    desktop->snapshotCalls.clear();
    act(env, press("Close"));
    ASSERT_GE(desktop->snapshotCalls.size(), 2u);
    for (const auto& call : desktop->snapshotCalls) {
        if (call.maxDepth == 40 && call.maxNodes == 1500) continue;  // idOf's own reading
        EXPECT_EQ(call.maxDepth, 80);
        EXPECT_EQ(call.maxNodes, 1500);
    }
    EXPECT_EQ(desktop->snapshotCalls.back().maxDepth, 80);
}

// Loops like a long typing action, asking the stop check between keys.
PerformOutcome longPerform(const ActContext& context, std::atomic<bool>& started) {
    started = true;
    auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!context.shouldStop()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return PerformOutcome{"input", ResultStatus::executed, std::nullopt, Json::object()};
        std::this_thread::sleep_for(1ms);
    }
    return PerformOutcome{"input", ResultStatus::interrupted, std::nullopt, Json{{"typed", 3}}};
}

struct Interruption {
    const char* name;
    // Runs on another thread while the step runs, as the input watch or the reader would.
    std::function<void(ActTest&)> interrupt;
    Json error;
    std::size_t events;
};

TEST_F(ActTest, ARunningStepStopsWhenAPersonTypesOrTheLeaseIsReleased) {
    const std::vector<Interruption> cases = {
        {"a person's input",
         [](ActTest& t) { t.desktop->humanInput("keyboard"); },
         {{"code", "human_takeover"},
          {"message", "the person's input stopped the action part-way"},
          {"details", {{"typed", 3}}}},
         1},
        {"a release pre-empted on the reader thread",
         [](ActTest& t) {
             t.dispatcher->preempt(
                 R"({"id":"r","op":"lease","args":{"op":"release","leaseId":"L"}})");
         },
         {{"code", "lease_required"},
          {"message", "the run was stopped part-way; the lease was released"},
          {"details", {{"typed", 3}}}},
         0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
        takeEvents();
        std::atomic<bool> started{false};
        desktop->onPerform = [&](const Action&, const ActContext& context) {
            return longPerform(context, started);
        };
        std::thread other([&] {
            while (!started) std::this_thread::sleep_for(1ms);
            c.interrupt(*this);
        });
        Json result = act(envelope("interrupted-" + std::to_string(n++)),
                          {{"type", "type_text"}, {"text", "hello"}});
        other.join();
        EXPECT_EQ(result["status"], "interrupted");
        EXPECT_EQ(result["error"], c.error);
        EXPECT_TRUE(result.contains("after"));
        EXPECT_EQ(takeEvents().size(), c.events);
    }
}

// --- observe and screenshot ---

// The fixture's elements, the password field reported with every action and
// Cancel disabled: each lists exactly what a step on it carries out, in the
// order they are tried (press, focus, select, set_value).
TEST_F(ActTest, AnElementListsOnlyTheActionsAStepOnItCarriesOut) {
    setTree([](TreeFixture& f) {
        f.password->actions = {"press", "show_menu", "set_value", "focus", "select"};
        f.cancel->enabled = false;
    });
    std::vector<std::string> targets;
    desktop->onPerform = [&](const Action&, const ActContext& context) {
        if (context.target)
            targets.push_back(*std::static_pointer_cast<const std::string>(context.target->handle));
        return PerformOutcome{"ax", ResultStatus::executed, std::nullopt, Json::object()};
    };
    struct Case {
        const char* element;
        std::vector<std::string> listed;
        const char* refusal;  // the code of every step on it; null when listed ones execute
    };
    const Case cases[] = {
        {"Close", {"press"}, nullptr},
        {"File name", {"focus", "set_value"}, nullptr},
        {"Password", {}, "secure_field"},
        // Nothing refuses a disabled element: the app itself decides.
        {"Cancel", {"press"}, nullptr},
        {"Ready", {}, nullptr},
    };
    const auto steps =
        actOnEveryElement([this](const std::string& op, const Json& args) { return ok(op, args); },
                          "w42", "L", Wire::time(clock + 30s));
    expectOffersMatchSteps(steps);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        std::vector<std::string> listed;
        for (const auto& step : steps) {
            if (step.element != c.element) continue;
            if (step.listed) listed.push_back(step.action);
            if (c.refusal) {
                EXPECT_EQ(step.result["status"], "refused") << step.action;
                EXPECT_EQ(step.result["error"]["code"], c.refusal) << step.action;
            } else if (step.listed) {
                EXPECT_EQ(step.result["status"], "executed") << step.action;
            }
        }
        EXPECT_EQ(listed, c.listed);
    }
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "Password"), 0);
}

TEST_F(ActTest, ObserveAnswersTheObservationJson) {
    Json observation = ok("observe", {{"windowId", "w42"}});
    EXPECT_EQ(observation["windowId"], "w42");
    EXPECT_EQ(observation["observationVersion"], currentVersion());
    EXPECT_EQ(desktop->snapshotCalls.front().maxDepth, 40);
    EXPECT_EQ(desktop->snapshotCalls.front().maxNodes, 1500);
}

TEST_F(ActTest, ScreenshotsNeverCaptureAPasswordField) {
    Json e = error("screenshot", {{"windowId", "w42"}});
    EXPECT_EQ(e, Json({{"code", "secure_field"},
                       {"message", "the window shows a password field; it is never captured"}}));
    EXPECT_EQ(desktop->screenshotCalls, 0);

    setTree([](TreeFixture& f) { f.password->secure = false; });
    ok("configure",
       {{"blockedApps", {{{"platform", "macos"}, {"bundleId", "com.example.Notes"}}}}});
    EXPECT_EQ(error("screenshot", {{"windowId", "w42"}})["code"], "app_blocked");
    EXPECT_EQ(desktop->screenshotCalls, 0);

    ok("configure", {{"blockedApps", Json::array()}});
    desktop->snapshotCalls.clear();
    Json shot = ok("screenshot", {{"windowId", "w42"}});
    EXPECT_EQ(shot, Json({{"windowId", "w42"},
                          {"observationVersion", currentVersion()},
                          {"png", "iVBORw=="},
                          {"width", 640},
                          {"height", 480},
                          {"scale", 2}}));
    EXPECT_EQ(desktop->snapshotCalls.front().maxDepth, 60);
    EXPECT_EQ(desktop->snapshotCalls.front().maxNodes, 5000);
    EXPECT_EQ(desktop->secureSearches, 0);
}

// A read that stopped at its limits may have stopped short of a password
// field: the rest of the window is searched, and what cannot be searched is
// not captured.
TEST_F(ActTest, AScreenshotPastTheReadLimitsNeedsAWholeWindowSearch) {
    const struct {
        const char* name;
        std::optional<bool> found;
        const char* message;  // nullptr: captured
    } cases[] = {
        {"no password field anywhere", false, nullptr},
        {"a password field past the limits", true,
         "the window shows a password field; it is never captured"},
        {"the search could not finish", std::nullopt,
         "the window could not be searched for password fields in time; it is not captured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTree([](TreeFixture& f) {
            f.password->secure = false;
            f.snapshot.truncated = true;
        });
        desktop->secureSearch = c.found;
        const int shotsBefore = desktop->screenshotCalls;
        if (c.message) {
            EXPECT_EQ(error("screenshot", {{"windowId", "w42"}}),
                      Json({{"code", "secure_field"}, {"message", c.message}}));
            EXPECT_EQ(desktop->screenshotCalls, shotsBefore);
        } else {
            EXPECT_EQ(ok("screenshot", {{"windowId", "w42"}})["width"], 640);
            EXPECT_EQ(desktop->screenshotCalls, shotsBefore + 1);
        }
    }
}

}  // namespace
}  // namespace quill::testing
