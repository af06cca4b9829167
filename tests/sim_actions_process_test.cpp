// Acting on the simulated macOS desktop through the sim binary, as a broker
// would: steps under a lease on the demo scene, a person who takes over
// part-way, and a lease released behind a backlog of large requests or of
// many short ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "core/desktop/json.h"
#include "core/wire.h"
#include "helper_process.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

// The sim binary on a scene under tests/scenes/ (the demo scene without one),
// holding the lease "L1" from the start.
class Broker {
  public:
    explicit Broker(const char* scene = nullptr, const std::vector<std::string>& options = {})
        : path(scene ? sceneFile(scene) : std::string()),
          process(QH_SIM_BINARY, withScene(options, path)) {
        EXPECT_EQ(next()["event"], "ready");
        result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    }

    // Writes one request line and answers its answer; events read meanwhile are kept.
    Json send(const std::string& op, const Json& args) {
        const std::string id = write(op, args);
        return answer(id);
    }
    std::string write(const std::string& op, const Json& args) {
        std::string id = "r" + std::to_string(++lastId);
        EXPECT_TRUE(process.write(Json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n"));
        return id;
    }
    Json answer(const std::string& id) {
        for (;;) {
            Json got = next();
            if (got.is_null()) return got;
            if (got.contains("event")) {
                events.push_back(got);
                continue;
            }
            EXPECT_EQ(got["id"], id);
            return got;
        }
    }
    Json result(const std::string& op, const Json& args) {
        Json got = send(op, args);
        EXPECT_EQ(got["ok"], true) << got.dump();
        return got["result"];
    }
    // Reads until the event of that name; events and answers read meanwhile are kept.
    bool waitForEvent(const std::string& name) {
        for (;;) {
            Json got = next();
            if (got.is_null()) return false;
            if (!got.contains("event")) {
                early.push_back(got);
                continue;
            }
            events.push_back(got);
            if (got["event"] == name) return true;
        }
    }
    Json next() {
        if (!early.empty()) {
            Json got = early.front();
            early.erase(early.begin());
            return got;
        }
        auto line = process.readLine(30s);
        EXPECT_TRUE(line) << "no line from the helper";
        return line ? Json::parse(*line) : Json();
    }

    Json observe(const std::string& windowId) {
        return result("observe", {{"windowId", windowId}});
    }

    // The act request of one step, planned on `observation`.
    Json actArgs(const Json& observation, const Json& action, const Json& cleared) {
        const std::string step = "s" + std::to_string(++lastStep);
        return {{"envelope",
                 {{"runId", "run"},
                  {"stepId", step},
                  {"idempotencyKey", "run/" + step},
                  {"leaseId", "L1"},
                  {"windowId", observation["windowId"]},
                  {"observationVersion", observation["observationVersion"]},
                  {"expiresAt", Wire::time(Clock::now() + 60s)},
                  {"clearedKinds", cleared}}},
                {"action", action}};
    }
    Json act(const Json& observation, const Json& action, const Json& cleared = Json::array()) {
        return result("act", actArgs(observation, action, cleared));
    }

    static std::vector<std::string> withScene(std::vector<std::string> options,
                                              const std::string& scene) {
        if (!scene.empty()) options.push_back(scene);
        return options;
    }

    std::string path;
    HelperProcess process;
    std::vector<Json> events;
    std::vector<Json> early;  // answers read while waiting for an event
    int lastId = 0;
    int lastStep = 0;
};

// The first element, in walk order, whose `key` is `value`.
Json element(const Json& node, const std::string& key, const std::string& value) {
    if (node.value(key, "") == value) return node;
    for (const auto& child : node.value("children", Json::array()))
        if (Json found = element(child, key, value); !found.is_null()) return found;
    return nullptr;
}

Json named(const Json& observation, const std::string& name) {
    Json found = element(observation["root"], "name", name);
    EXPECT_FALSE(found.is_null()) << "no element named " << name;
    return found;
}

std::string idOf(const Json& observation, const std::string& name) {
    return named(observation, name).value("id", "");
}

TEST(SimActs, TheEditorSavesThroughItsSheet) {
    Broker broker;
    const Json cleared = {"edit_record", "internal_draft"};
    Json before = broker.observe("w3101");
    Json typed = broker.act(before,
                            {{"type", "set_value"},
                             {"elementId", idOf(before, "Save As")},
                             {"value", "Quarterly Report Q3"}},
                            cleared);
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_EQ(typed["kind"], "internal_draft");
    EXPECT_EQ(typed["method"], "ax");
    EXPECT_EQ(typed["readback"], (Json{{"matches", true}, {"value", "Quarterly Report Q3"}}));

    Json filled = broker.observe("w3101");
    EXPECT_EQ(named(filled, "Save As")["value"], "Quarterly Report Q3");
    Json saved =
        broker.act(filled, {{"type", "press"}, {"elementId", idOf(filled, "Save")}}, cleared);
    EXPECT_EQ(saved["status"], "executed") << saved.dump();
    EXPECT_EQ(saved["kind"], "edit_record");
    EXPECT_NE(saved["after"]["observationVersion"], saved["before"]["observationVersion"]);

    Json after = broker.observe("w3101");
    EXPECT_EQ(after["root"]["name"], "Quarterly Report.rtf");
    EXPECT_TRUE(element(after["root"], "nativeRole", "AXSheet").is_null());
}

TEST(SimActs, SendIsRefusedUntilCleared) {
    Broker broker;
    Json before = broker.observe("w4711");
    const Json press = {{"type", "press"}, {"elementId", idOf(before, "Send")}};
    Json refused = broker.act(before, press);
    EXPECT_EQ(refused["status"], "refused");
    EXPECT_EQ(refused["kind"], "send_external");
    EXPECT_EQ(refused["error"]["code"], "commit_not_cleared");
    EXPECT_EQ(refused["error"]["details"], (Json{{"kind", "send_external"}}));
    EXPECT_FALSE(refused.contains("after"));

    Json sent = broker.act(before, press, {"send_external"});
    EXPECT_EQ(sent["status"], "executed") << sent.dump();
    EXPECT_EQ(sent["method"], "ax");
    EXPECT_NE(sent["after"]["observationVersion"], sent["before"]["observationVersion"]);
    Json after = broker.observe("w4711");
    EXPECT_EQ(after["observationVersion"], sent["after"]["observationVersion"]);
    EXPECT_EQ(after["root"]["name"], "Message Sent");
}

TEST(SimActs, AMenuPathRunsAJob) {
    Broker broker;
    Json before = broker.observe("w3101");
    const Json menu = {{"type", "menu"}, {"menuPath", {"File", "Export as PDF…"}}};
    Json refused = broker.act(before, menu);
    EXPECT_EQ(refused["error"]["code"], "commit_not_cleared");
    EXPECT_EQ(refused["kind"], "run_job");
    Json done = broker.act(before, menu, {"run_job"});
    EXPECT_EQ(done["status"], "executed") << done.dump();
    EXPECT_EQ(done["kind"], "run_job");
    EXPECT_EQ(done["method"], "ax");
}

TEST(SimActs, TypedTextShowsInTheNextObservation) {
    Broker broker;
    Json before = broker.observe("w4711");
    Json typed = broker.act(before, {{"type", "type_text"}, {"text", "ana@example.com"}});
    EXPECT_EQ(typed["status"], "executed") << typed.dump();
    EXPECT_EQ(typed["method"], "input");
    EXPECT_EQ(typed["kind"], "internal_draft");
    Json after = broker.observe("w4711");
    EXPECT_EQ(after["observationVersion"], typed["after"]["observationVersion"]);
    EXPECT_EQ(named(after, "To:")["value"], "ana@example.com");
}

TEST(SimActs, AClickUnderAnotherAppsWindowIsRefused) {
    Broker broker;
    Json before = broker.observe("w3101");
    // Dropper's window keeps in front of TextEdit's around this point.
    Json clicked =
        broker.act(before, {{"type", "click"}, {"point", {{"x", 800}, {"y", 50}}}}, {"unknown"});
    EXPECT_EQ(clicked["status"], "refused") << clicked.dump();
    EXPECT_EQ(clicked["error"],
              (Json{{"code", "target_mismatch"}, {"message", "another window covers that point"}}));
    EXPECT_FALSE(clicked.contains("after"));
}

TEST(SimActs, AFileDialogMovesTheSaveSheetToAFolder) {
    Broker broker;
    Json before = broker.observe("w3101");
    Json filled = broker.act(
        before,
        {{"type", "file_dialog"}, {"directory", "/Users/ana/Desktop"}, {"fileName", "Q3.rtf"}});
    EXPECT_EQ(filled["status"], "executed") << filled.dump();
    EXPECT_EQ(filled["method"], "input");
    EXPECT_EQ(filled["readback"], (Json{{"matches", true}, {"value", "Q3.rtf"}}));
    Json after = broker.observe("w3101");
    EXPECT_EQ(named(after, "Where")["value"], "/Users/ana/Desktop");
    EXPECT_EQ(named(after, "Save As")["value"], "Q3.rtf");
}

// A person's key part-way through typing, seen by the tap or by polling.
TEST(SimInterruption, APersonTakesOverPartWayThroughTyping) {
    struct Case {
        const char* scene;
        std::size_t length;
        const char* source;
        int personAfter;  // the helper's key presses before the person's
    };
    const Case cases[] = {
        {"takeover-typing.json", 400, "keyboard", 20},
        {"takeover-typing-polling.json", 400, "keyboard", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        Broker broker(c.scene);
        Json before = broker.observe("w900");
        Json typed =
            broker.act(before, {{"type", "type_text"}, {"text", std::string(c.length, 'a')}});
        EXPECT_EQ(typed["status"], "interrupted") << typed.dump();
        EXPECT_EQ(typed["method"], "input");
        EXPECT_EQ(typed["error"]["code"], "human_takeover");
        const Json details = typed["error"]["details"];
        EXPECT_EQ(details["of"], c.length);
        EXPECT_GE(details["sent"].get<int>(), c.personAfter);
        EXPECT_LT(details["sent"].get<std::size_t>(), c.length);

        Json status = broker.result("status", Json::object());
        EXPECT_EQ(status["lease"], "L1");
        EXPECT_EQ(status["humanInterrupted"], true);
        Json refused = broker.act(broker.observe("w900"), {{"type", "type_text"}, {"text", "b"}});
        EXPECT_EQ(refused["status"], "refused");
        EXPECT_EQ(refused["error"]["code"], "human_takeover");

        int reports = 0;
        for (const auto& event : broker.events)
            if (event["event"] == "human_input") {
                ++reports;
                EXPECT_EQ(event["data"], (Json{{"leaseId", "L1"}, {"source", c.source}}));
            }
        EXPECT_EQ(reports, 1);
    }
}

TEST(SimInterruption, AReleaseBehindABacklogStopsTheStep) {
    Broker broker("typing-announced.json");
    Json before = broker.observe("w4711");
    const std::size_t length = 3000;  // at least 12 s of typing
    const std::string act = broker.write(
        "act", broker.actArgs(before, {{"type", "type_text"}, {"text", std::string(length, 'a')}},
                              Json::array()));
    // The scene announces the step's first key.
    ASSERT_TRUE(broker.waitForEvent("screen_unlocked"));
    // About 9 MB of requests wait behind the step, more than the queue holds in memory.
    std::vector<std::string> waiting;
    const std::string padding(1000000, 'x');
    for (int i = 0; i < 9; ++i) waiting.push_back(broker.write("status", {{"padding", padding}}));
    const std::string release = broker.write("lease", {{"op", "release"}, {"leaseId", "L1"}});

    Json stopped = broker.answer(act);
    EXPECT_EQ(stopped["result"]["status"], "interrupted") << stopped.dump();
    EXPECT_EQ(stopped["result"]["error"]["code"], "lease_required");
    const Json details = stopped["result"]["error"]["details"];
    EXPECT_EQ(details["of"], length);
    EXPECT_LT(details["sent"].get<std::size_t>(), length);
    for (const auto& id : waiting) EXPECT_EQ(broker.answer(id)["ok"], true);
    EXPECT_EQ(broker.answer(release)["result"]["held"], false);
}

// Short lines cost the reader more as work items than as bytes: a release
// behind 4 MiB of them, twice what the queue holds of such lines in memory,
// must still reach the helper while the step runs.
TEST(SimInterruption, AReleaseBehindAFloodOfShortLinesStopsTheStep) {
    Broker broker("typing-announced.json");
    Json before = broker.observe("w4711");
    const std::size_t length = 10000;  // at least 40 s of typing
    const std::string act = broker.write(
        "act", broker.actArgs(before, {{"type", "type_text"}, {"text", std::string(length, 'a')}},
                              Json::array()));
    // The scene announces the step's first key.
    ASSERT_TRUE(broker.waitForEvent("screen_unlocked"));
    // Lines of about 92 bytes, each id as long as the last.
    const std::size_t count = 4 * 1024 * 1024 / 92;
    std::string flood;
    flood.reserve(count * 96);
    auto idOf = [](std::size_t i) {
        std::string digits = std::to_string(i);
        return "c" + std::string(7 - digits.size(), '0') + digits;
    };
    for (std::size_t i = 0; i < count; ++i)
        flood +=
            R"({"id":")" + idOf(i) +
            R"(","op":"classify","args":{"actionType":"press","role":"button","name":"Send it"}})"
            "\n";
    flood += R"({"id":"release","op":"lease","args":{"op":"release","leaseId":"L1"}})"
             "\n";
    // Written on a thread of its own: a helper that stops reading must fail
    // the test, not hang it.
    std::atomic<bool> written{false};
    std::thread feeder([&] { written = broker.process.write(flood); });
    const auto start = std::chrono::steady_clock::now();

    Json stopped = broker.answer(act);
    const auto stoppedAfter = std::chrono::steady_clock::now() - start;
    Json result = stopped["result"];
    // A helper that did not stop the step is given up on, so the writer returns.
    if (result["status"] != "interrupted") broker.process.forceKill();
    feeder.join();
    EXPECT_EQ(result["status"], "interrupted") << stopped.dump();
    EXPECT_EQ(result["error"]["code"], "lease_required");
    const Json details = result["error"]["details"];
    ASSERT_TRUE(details.is_object() && details.contains("sent")) << stopped.dump();
    EXPECT_EQ(details["of"], length);
    EXPECT_LT(details["sent"].get<std::size_t>(), length);
    std::cout << "[ measured ] the step stopped "
              << std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAfter).count()
              << " ms after the flood began, " << details["sent"] << " characters typed\n";
    ASSERT_TRUE(written);
    for (std::size_t i = 0; i < count; ++i) {
        Json answer = broker.next();
        ASSERT_EQ(answer["id"], idOf(i));
        ASSERT_EQ(answer["result"]["kind"], "send_external") << answer.dump();
    }
    Json released = broker.next();
    EXPECT_EQ(released["id"], "release");
    EXPECT_EQ(released["result"]["held"], false) << released.dump();
}

// The id of the first password field, in walk order; "" when there is none.
std::string secureFieldId(const Json& node) {
    if (node.value("secure", false)) return node.value("id", "");
    for (const auto& child : node.value("children", Json::array()))
        if (std::string id = secureFieldId(child); !id.empty()) return id;
    return "";
}

// The mail story at each log level, read off standard error: at the normal
// level each step shows with its element, kind and ending, and the person's
// takeover; quiet leaves only the ready line; never a typed text, a value or
// what a password field holds. Standard output carries protocol lines alone.
TEST(SimLog, TheMailStoryCanBeFollowedOnStandardError) {
    const std::vector<std::string> normalLines = {
        "[quillmere-helper] lease L1 acquired (epoch 1)\n",
        "[quillmere-helper] act s1 set_value (15 characters) textfield \"To:\" in w4711: "
        "internal_draft, executed\n",
        "[quillmere-helper] act s2 press button \"Send\" in w4711: send_external, refused "
        "(commit_not_cleared)\n",
        "[quillmere-helper] act s3 press button \"Send\" in w4711: send_external, executed\n",
        "[quillmere-helper] act s4 set_value (14 characters) a password field in w5201: "
        "unknown, refused (secure_field)\n",
        "[quillmere-helper] screenshot w5201: refused (secure_field)\n",
        "[quillmere-helper] site watch on\n",
    };
    struct Case {
        std::vector<std::string> options;
        bool steps;    // the step lines are written
        bool request;  // a line per request too
    };
    const Case cases[] = {
        {{"--log-level", "normal"}, true, false},
        {{}, true, false},
        {{"--verbose"}, true, true},
        {{"--log-level=quiet"}, false, false},
        {{"--quiet"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? std::string("no option") : c.options.front());
        Broker broker(nullptr, c.options);
        Json mail = broker.observe("w4711");
        broker.act(mail, {{"type", "set_value"},
                          {"elementId", idOf(mail, "To:")},
                          {"value", "ana@example.com"}});
        const Json press = {{"type", "press"}, {"elementId", idOf(mail, "Send")}};
        EXPECT_EQ(broker.act(mail, press)["status"], "refused");
        EXPECT_EQ(broker.act(broker.observe("w4711"), press, {"send_external"})["status"],
                  "executed");
        Json signIn = broker.observe("w5201");
        Json secret = broker.act(signIn, {{"type", "set_value"},
                                          {"elementId", secureFieldId(signIn["root"])},
                                          {"value", "hunter2-typed!"}});
        EXPECT_EQ(secret["error"]["code"], "secure_field") << secret.dump();
        EXPECT_EQ(broker.send("screenshot", {{"windowId", "w5201"}})["error"]["code"],
                  "secure_field");
        broker.result("site_watch", {{"on", true}});
        broker.result("shutdown", Json::object());
        // Every line left on standard output is a protocol line.
        while (auto line = broker.process.readLine(5s)) {
            Json parsed = Json::parse(*line, nullptr, false);
            EXPECT_TRUE(parsed.is_object() && (parsed.contains("event") || parsed.contains("id")))
                << *line;
        }
        EXPECT_EQ(broker.process.waitExit(), 0);
        const std::string errors = broker.process.readErrors();
        EXPECT_EQ(errors.rfind("[quillmere-helper] ready, protocol 1, helper ", 0), 0u) << errors;
        for (const auto& line : normalLines)
            EXPECT_EQ(errors.find(line) != std::string::npos, c.steps) << line << errors;
        EXPECT_EQ(errors.find("[quillmere-helper] request r2 observe\n") != std::string::npos,
                  c.request)
            << errors;
        for (const char* secretText : {"ana@example.com", "hunter2", "not-a-real-secret"})
            EXPECT_EQ(errors.find(secretText), std::string::npos) << secretText;
        if (!c.steps) {
            EXPECT_EQ(errors.find("[quillmere-helper] act "), std::string::npos) << errors;
        }
    }
}

}  // namespace
}  // namespace quill::testing
