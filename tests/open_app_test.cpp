// Opening apps: the driver's launch and window waits on a fake clock that
// advances when the driver sleeps, and the dispatcher's gates around it.
#include <chrono>
#include <thread>

#include "core/desktop/open_app_driver.h"
#include "dispatcher_fixture.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

// A launcher whose clock moves only when the driver sleeps.
struct FakeLauncher {
    TimePoint now = Wire::parseTime("2026-01-01T10:00:00Z").value();
    bool installed = true;
    bool running = false;
    std::optional<std::variant<std::int32_t, HelperError>> answer = std::int32_t{501};
    int answerTwice = 0;
    std::vector<WindowInfo> windows;
    double windowsAfter = 0;  // seconds after the launch before windows show
    std::string answeringBundleId = "com.example.Notes";
    std::function<void()> onSleep;
    TimePoint launchedAt{};
    int activated = 0;

    AppLauncher launcher() {
        AppLauncher l;
        l.installed = [this](const std::string&) { return installed; };
        l.running = [this](const std::string&) { return running; };
        l.launch = [this](const std::string&, AppLauncher::Completion done) {
            launchedAt = now;
            if (answer) done(*answer);
            // A late second completion must not replace the first.
            if (answerTwice) done(std::int32_t{999});
        };
        l.activate = [this](std::int32_t) { ++activated; };
        l.windows = [this](std::int32_t) {
            return now - launchedAt >= std::chrono::duration<double>(windowsAfter)
                       ? windows
                       : std::vector<WindowInfo>{};
        };
        l.identity = [this](std::int32_t) {
            AppIdentity app;
            app.platform = "macos";
            app.bundleId = answeringBundleId;
            return app;
        };
        l.sleep = [this](double seconds) {
            now +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            if (onSleep) onSleep();
        };
        return l;
    }
    OpenedApp run(const std::function<bool()>& stop = [] { return false; }) {
        return runOpenApp("com.example.Notes", launcher(), stop, 10, 5, 0.05,
                          [this] { return now; });
    }
};

WindowInfo window(const std::string& id, bool minimized = false,
                  const std::string& kind = "window") {
    return WindowInfo{.windowId = id,
                      .pid = 501,
                      .app = macApp("com.example.Notes"),
                      .kind = kind,
                      .minimized = minimized};
}

HelperError thrown(
    FakeLauncher& f, const std::function<bool()>& stop = [] { return false; }) {
    try {
        f.run(stop);
    } catch (const HelperError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return HelperError(ErrorCode::internal, "", ResultStatus::refused);
}

TEST(RunOpenApp, AnAppAlreadyRunningAnswersItsWindows) {
    FakeLauncher f;
    f.running = true;
    f.answerTwice = 1;
    f.windows = {window("w1"), window("w2", true), window("w3", false, "menu")};
    OpenedApp opened = f.run();
    EXPECT_EQ(opened.pid, 501);
    EXPECT_FALSE(opened.launched);
    ASSERT_EQ(opened.windows.size(), 1u);
    EXPECT_EQ(opened.windows[0].windowId, "w1");
    EXPECT_EQ(f.activated, 1);
}

TEST(RunOpenApp, ALaunchThatNeverAnswersIsGivenUpAfterTenSeconds) {
    FakeLauncher f;
    f.answer.reset();
    HelperError e = thrown(f);
    EXPECT_EQ(e.code(), ErrorCode::actionFailed);
    EXPECT_EQ(e.message(), "the app did not start within 10 s");
    EXPECT_EQ(e.status(), ResultStatus::uncertain);
    EXPECT_GE(f.now - f.launchedAt, 10s);
    EXPECT_LT(f.now - f.launchedAt, 10s + 100ms);
}

TEST(RunOpenApp, NoUsableWindowWithinFiveSecondsIsNotAnError) {
    FakeLauncher f;
    f.windows = {window("w1", true), window("w2", false, "menu")};
    OpenedApp opened = f.run();
    EXPECT_TRUE(opened.launched);
    EXPECT_TRUE(opened.windows.empty());
    EXPECT_GE(f.now - f.launchedAt, 5s);

    FakeLauncher late;
    late.windows = {window("w1")};
    late.windowsAfter = 1.0;
    EXPECT_EQ(late.run().windows.size(), 1u);
}

TEST(RunOpenApp, ErrorsAndStops) {
    FakeLauncher notInstalled;
    notInstalled.installed = false;
    HelperError e = thrown(notInstalled);
    EXPECT_EQ(e.description(), "action_failed: no app with that bundle id is installed");
    EXPECT_EQ(e.status(), ResultStatus::failed);

    FakeLauncher stoppedEarly;
    e = thrown(stoppedEarly, [] { return true; });
    EXPECT_EQ(e.description(), "lease_required: the run was stopped before the app was opened");
    EXPECT_EQ(e.status(), ResultStatus::refused);

    FakeLauncher launchFails;
    launchFails.answer =
        HelperError(ErrorCode::actionFailed, "launch refused", ResultStatus::failed);
    EXPECT_EQ(thrown(launchFails).message(), "launch refused");

    // Released while waiting for a window.
    FakeLauncher waiting;
    waiting.windows = {window("w1")};
    waiting.windowsAfter = 3;
    bool released = false;
    waiting.onSleep = [&] { released = waiting.now - waiting.launchedAt > 1s; };
    e = thrown(waiting, [&] { return released; });
    EXPECT_EQ(e.description(),
              "lease_required: the run was stopped while the app opened; it may still open");
    EXPECT_EQ(e.status(), ResultStatus::interrupted);

    // Released as the launch answered: the app is not brought forward.
    FakeLauncher answered;
    e = thrown(answered, [&] { return answered.launchedAt != TimePoint{}; });
    EXPECT_EQ(e.description(),
              "lease_required: the run was stopped while the app opened; it may still open");
    EXPECT_EQ(answered.activated, 0);
}

class OpenAppTest : public DispatcherTest {
  public:
    OpenAppTest() { ok("lease", {{"op", "acquire"}, {"leaseId", "L"}}); }
    Json envelope(const std::string& key = "k", Json cleared = Json::array({"run_job"})) {
        return {{"runId", "r"},
                {"stepId", "s"},
                {"idempotencyKey", key},
                {"leaseId", "L"},
                {"expiresAt", Wire::time(clock + 30s)},
                {"clearedKinds", cleared}};
    }
    Json openWith(const Json& env, const std::string& bundleId) {
        return ok("open_app", {{"bundleId", bundleId}, {"envelope", env}});
    }
    Json openApp(const std::string& bundleId, const std::string& key = "k",
                 Json cleared = Json::array({"run_job"})) {
        return openWith(envelope(key, cleared), bundleId);
    }
    FakeLauncher launcher;
    void useLauncher() {
        desktop->onOpenApp = [this](const std::string& id, const std::function<bool()>& stop) {
            return runOpenApp(id, launcher.launcher(), stop, 10, 5, 0.05,
                              [this] { return launcher.now; });
        };
    }
};

TEST_F(OpenAppTest, OpensAndAnswersWhatOpened) {
    launcher.windows = {window("w1"), window("w2", true)};
    useLauncher();
    Json result = openApp("com.example.Notes");
    EXPECT_EQ(result["status"], "executed");
    EXPECT_EQ(result["kind"], "run_job");
    EXPECT_EQ(result["pid"], 501);
    EXPECT_EQ(result["launched"], true);
    ASSERT_EQ(result["windows"].size(), 1u);
    EXPECT_EQ(result["windows"][0]["windowId"], "w1");
    EXPECT_EQ(result["windows"][0].size(), 12u);
    EXPECT_EQ(result["readback"], Json({{"running", true}, {"windowFound", true}}));
    EXPECT_FALSE(result.contains("error"));
}

TEST_F(OpenAppTest, AStepThatTimedOutIsCachedAndRepeatedAsADuplicate) {
    launcher.answer.reset();
    useLauncher();
    Json first = openApp("com.example.Notes", "slow");
    EXPECT_EQ(first["status"], "uncertain");
    EXPECT_EQ(first["error"]["message"], "the app did not start within 10 s");
    Json again = openApp("com.example.Notes", "slow");
    EXPECT_EQ(again["duplicate"], true);
    EXPECT_EQ(desktop->openAppCalls, 1);
}

TEST_F(OpenAppTest, ARepeatIsAnsweredFromTheCacheEvenAfterExpiry) {
    useLauncher();
    Json env = envelope("once");
    Json first = openWith(env, "com.example.Notes");
    ASSERT_EQ(first["status"], "executed");
    clock += 1h;
    ok("lease", {{"op", "release"}, {"leaseId", "L"}});
    Json again = openWith(env, "com.example.Notes");
    EXPECT_EQ(again["duplicate"], true);
    again["duplicate"] = false;
    EXPECT_EQ(again, first);
    EXPECT_EQ(desktop->openAppCalls, 1);
}

TEST_F(OpenAppTest, RefusalsBeforeTheDesktopIsCalled) {
    struct Case {
        std::string bundleId;
        Json cleared;
        std::function<void(OpenAppTest&, Json& envelope)> setup;
        std::string expect;
    };
    auto release = [](OpenAppTest& t) { t.ok("lease", {{"op", "release"}, {"leaseId", "L"}}); };
    auto block = [](OpenAppTest& t, const std::string& bundleId) {
        t.ok("configure", {{"blockedApps", {{{"platform", "macos"}, {"bundleId", bundleId}}}}});
    };
    const std::vector<Case> cases = {
        {"com.apple.terminal",
         {"run_job"},
         nullptr,
         R"({"code":"app_blocked","message":"Quillmere never opens a terminal"})"},
        {"com.example.Notes",
         {"money", "unknown"},
         nullptr,
         R"({"code":"commit_not_cleared","details":{"kind":"run_job"},"message":"opening an app was not cleared for this step"})"},
        {"com.example.Notes",
         {"run_job"},
         [&](OpenAppTest& t, Json&) { block(t, "COM.EXAMPLE.NOTES"); },
         R"({"code":"app_blocked","details":{"app":{"bundleId":"com.example.Notes","platform":"macos"}},"message":"this app is on the block list"})"},
        {"com.example.Notes",
         {"run_job"},
         [](OpenAppTest& t, Json&) { t.desktop->locked = true; },
         R"({"code":"screen_locked","message":"the screen is locked"})"},
        // Two gates fail at once: the one tried first answers.
        {"com.example.Notes",
         {"run_job"},
         [&](OpenAppTest& t, Json& e) {
             e["expiresAt"] = Wire::time(t.clock - 1ms);
             release(t);
         },
         R"({"code":"expired","message":"the step expired at 2026-01-01T09:59:59.999Z"})"},
        {"com.example.Notes",
         {"run_job"},
         [&](OpenAppTest& t, Json&) {
             release(t);
             t.desktop->locked = true;
         },
         R"({"code":"lease_required","message":"the broker does not hold this input lease"})"},
        {"com.example.Notes",
         {"run_job"},
         [](OpenAppTest& t, Json& e) {
             e["leaseId"] = "M";
             t.desktop->humanInput("mouse");
         },
         R"({"code":"lease_required","message":"the broker does not hold this input lease"})"},
        {"com.example.Notes",
         {"run_job"},
         [](OpenAppTest& t, Json&) {
             t.desktop->humanInput("mouse");
             t.desktop->locked = true;
         },
         R"({"code":"human_takeover","message":"the person took over; acquire a new lease and observe again"})"},
        {"com.example.Notes",
         {"run_job"},
         [](OpenAppTest& t, Json&) { t.desktop->locked = t.desktop->secureDesktop = true; },
         R"({"code":"screen_locked","message":"the screen is locked"})"},
        {"com.apple.Terminal",
         {"run_job"},
         [](OpenAppTest& t, Json&) { t.desktop->secureDesktop = true; },
         R"({"code":"secure_desktop","message":"a secure desktop owns input"})"},
        {"com.apple.Terminal",
         {"run_job"},
         [&](OpenAppTest& t, Json&) { block(t, "com.apple.Terminal"); },
         R"({"code":"app_blocked","message":"Quillmere never opens a terminal"})"},
        {"com.example.Notes", Json::array(),
         [&](OpenAppTest& t, Json&) { block(t, "com.example.Notes"); },
         R"({"code":"app_blocked","details":{"app":{"bundleId":"com.example.Notes","platform":"macos"}},"message":"this app is on the block list"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        desktop->locked = desktop->secureDesktop = false;
        ok("configure", {{"blockedApps", Json::array()}});
        ok("lease", {{"op", "acquire"}, {"leaseId", "L"}});
        Json env = envelope("key", c.cleared);
        if (c.setup) c.setup(*this, env);
        Json result = openWith(env, c.bundleId);
        EXPECT_EQ(result["status"], "refused");
        EXPECT_EQ(result["error"], Json::parse(c.expect));
        EXPECT_EQ(desktop->openAppCalls, 0);
        EXPECT_FALSE(dispatcher->resultCache().repeat("key"));
    }
    // A block entry of another platform never blocks opening.
    desktop->locked = false;
    ok("configure",
       {{"blockedApps", {{{"platform", "windows"}, {"publisher", "com.example.Notes"}}}}});
    useLauncher();
    EXPECT_EQ(openApp("com.example.Notes")["status"], "executed");
}

TEST_F(OpenAppTest, WhatAnsweredIsChecked) {
    launcher.answeringBundleId = "com.other.App";
    useLauncher();
    Json result = openApp("com.example.Notes", "other");
    EXPECT_EQ(result["status"], "failed");
    EXPECT_EQ(result["error"],
              Json({{"code", "target_mismatch"}, {"message", "a different app answered"}}));
    EXPECT_EQ(result["app"]["bundleId"], "com.other.App");
    EXPECT_FALSE(result.contains("pid"));

    launcher.answeringBundleId = "COM.EXAMPLE.NOTES";
    EXPECT_EQ(openApp("com.example.Notes", "case")["status"], "executed");
}

// A block entry that names only an executable can match only once the app
// is running: what opened is checked against the list, not just the name asked for.
TEST_F(OpenAppTest, AnAppBlockedByWhatOpenedIsNotReportedAsOpened) {
    desktop->helperInfo.os = "linux";
    ok("configure", {{"blockedApps", {{{"platform", "linux"}, {"exePath", "/usr/bin/notes"}}}}});
    useLauncher();
    desktop->onOpenApp = [this](const std::string& id, const std::function<bool()>& stop) {
        OpenedApp opened =
            runOpenApp(id, launcher.launcher(), stop, 10, 5, 0.05, [this] { return launcher.now; });
        opened.app.platform = "linux";
        opened.app.exePath = "/usr/bin/notes";
        return opened;
    };
    Json result = openApp("com.example.Notes");
    EXPECT_NE(result["status"], "executed");
    EXPECT_EQ(result["error"]["code"], "app_blocked");
    EXPECT_FALSE(result.contains("windows"));
}

TEST_F(OpenAppTest, TheDefaultDesktopCannotOpenApps) {
    Json result = openApp("com.example.Notes");
    EXPECT_EQ(result["status"], "refused");
    EXPECT_EQ(result["error"],
              Json({{"code", "action_unsupported"}, {"message", "this helper cannot open apps"}}));
}

TEST_F(OpenAppTest, AReleaseDuringTheWaitInterruptsTheStep) {
    launcher.answer.reset();
    launcher.onSleep = [this] {
        if (launcher.now - launcher.launchedAt > 1s)
            dispatcher->preempt(R"({"id":"x","op":"lease","args":{"op":"release","leaseId":"L"}})");
    };
    useLauncher();
    Json result = openApp("com.example.Notes");
    EXPECT_EQ(result["status"], "interrupted");
    EXPECT_EQ(result["error"]["code"], "lease_required");
    EXPECT_EQ(result["error"]["message"],
              "the run was stopped while the app opened; it may still open");
}

}  // namespace
}  // namespace quill::testing
