// The helper on the simulated macOS desktop as a broker sees it: the sim
// binary on a scene, request lines in, answer and event lines out. Fixed
// exchanges are transcripts (tests/transcripts/); these cases need what a
// transcript cannot say: the log, exit codes, and waiting on the timeline.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/desktop/json.h"
#include "helper_process.h"
#include "sim_desktop.h"

namespace quill::testing {
namespace {

using namespace std::chrono_literals;

class SimHelper {
  public:
    // The demo scene without a file.
    explicit SimHelper(const char* scene = nullptr)
        : path(scene ? sceneFile(scene) : std::string()),
          process(QH_SIM_BINARY, scene ? path.c_str() : nullptr) {
        ready = next();
    }

    // Sends one request and answers its answer; events read meanwhile are kept.
    Json send(const std::string& op, const Json& args = Json::object()) {
        std::string id = "r" + std::to_string(++lastId);
        Json line{{"id", id}, {"op", op}};
        if (!args.empty()) line["args"] = args;
        EXPECT_TRUE(process.write(line.dump() + "\n"));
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
    Json result(const std::string& op, const Json& args = Json::object()) {
        Json answer = send(op, args);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["result"];
    }
    // The next event of that name, from those already read or still to come.
    Json event(const std::string& name) {
        for (;;) {
            for (auto it = events.begin(); it != events.end(); ++it)
                if ((*it)["event"] == name) {
                    Json found = *it;
                    events.erase(it);
                    return found;
                }
            Json got = next();
            if (got.is_null()) return got;
            EXPECT_TRUE(got.contains("event")) << got.dump();
            events.push_back(got);
        }
    }
    Json next() {
        auto line = process.readLine(10s);
        EXPECT_TRUE(line) << "no line from the helper";
        return line ? Json::parse(*line) : Json();
    }

    std::string path;
    HelperProcess process;
    Json ready;
    std::vector<Json> events;
    int lastId = 0;
};

TEST(SimProcess, ListWindowsNamesTheHungApp) {
    SimHelper helper;
    Json listing = helper.result("list_windows");
    std::vector<std::string> ids;
    for (const auto& w : listing["windows"]) ids.push_back(w["windowId"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"w4711", "w3101", "w5201", "w6101", "w6102", "w7101",
                                             "w7201", "w8101", "w9101"}));
    EXPECT_EQ(listing["partial"], true);
    ASSERT_EQ(listing["unread"].size(), 1u);
    EXPECT_EQ(listing["unread"][0]["pid"], 490);
    EXPECT_EQ(listing["unread"][0]["reason"], "ax_error_-25204");
    EXPECT_EQ(listing["unread"][0]["app"]["bundleId"], "com.example.Sluggish");

    Json mail = helper.result("list_windows", {{"pid", 410}});
    EXPECT_EQ(mail["partial"], false);
    ASSERT_EQ(mail["windows"].size(), 1u);
    EXPECT_EQ(mail["windows"][0]["title"], "New Message");
    EXPECT_EQ(mail["windows"][0]["focused"], true);

    helper.process.closeInput();
    EXPECT_NE(helper.process.readErrors().find("list_windows apps=9 ms="), std::string::npos);
}

// Every element id, in tree order.
void idList(const Json& element, std::vector<std::string>& out) {
    out.push_back(element["id"]);
    if (element.contains("children"))
        for (const auto& child : element["children"]) idList(child, out);
}

std::vector<std::string> idList(const Json& observation) {
    std::vector<std::string> out;
    idList(observation["root"], out);
    return out;
}

const Json* findNamed(const Json& element, const std::string& name) {
    if (element.value("name", std::string()) == name) return &element;
    if (element.contains("children"))
        for (const auto& child : element["children"])
            if (const Json* found = findNamed(child, name)) return found;
    return nullptr;
}

// The scene fills in the To field at 1.5 s and renames its label at 3 s.
// A value alone leaves the observation version as it was; the label's text is
// the field's name, so renaming it changes the version. The ids stay.
TEST(SimProcess, TheVersionFollowsNamesNotValues) {
    SimHelper helper("mail-edit.json");
    const Json args{{"windowId", "w4711"}};
    auto field = [](const Json& observation) {
        const Json* found = findNamed(observation["root"], "To:");
        if (found == nullptr) found = findNamed(observation["root"], "Recipient:");
        return found ? *found : Json();
    };
    // Observes until the field satisfies `done`, within a limit that a
    // loaded machine leaves room in.
    auto observeUntil = [&](const std::function<bool(const Json&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            Json now = helper.result("observe", args);
            if (done(field(now))) return now;
            std::this_thread::sleep_for(20ms);
        }
        return Json();
    };

    Json before = helper.result("observe", args);
    ASSERT_EQ(field(before)["value"], "") << "the scene changed before the first read";
    Json typed = observeUntil([](const Json& f) { return f.value("value", std::string()) != ""; });
    ASSERT_FALSE(typed.is_null()) << "the value never changed";
    EXPECT_EQ(field(typed)["value"], "ana@example.com");
    Json renamed =
        observeUntil([](const Json& f) { return f.value("name", std::string()) == "Recipient:"; });
    ASSERT_FALSE(renamed.is_null()) << "the label never changed";

    if (field(typed)["name"] == "To:") {
        EXPECT_EQ(typed["observationVersion"], before["observationVersion"]);
    }
    EXPECT_NE(renamed["observationVersion"], before["observationVersion"]);
    EXPECT_EQ(idList(renamed), idList(before));
    EXPECT_EQ(field(renamed)["id"], field(before)["id"]);
}

// A version planned under an earlier helper process spells one of the new
// process's versions exactly, since both count lease epochs from the start;
// it names a reading the new process never made, so no step runs on it.
TEST(SimProcess, AVersionPlannedBeforeARestartIsStale) {
    const Json window{{"windowId", "w4711"}};
    auto subject = [](const Json& observation) {
        const Json* found = findNamed(observation["root"], "Subject:");
        return found ? *found : Json();
    };
    std::string planned;
    std::string subjectId;
    Json plannedRoot;
    {
        SimHelper before;
        before.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
        Json observation = before.result("observe", window);
        planned = observation["observationVersion"];
        subjectId = subject(observation)["id"];
        plannedRoot = observation["root"];
    }
    SimHelper after;
    after.result("lease", {{"op", "acquire"}, {"leaseId", "L1"}});
    const Json steps[] = {
        {{"type", "set_value"}, {"elementId", subjectId}, {"value", "Q3 numbers"}},
        {{"type", "type_text"}, {"text", "Q3 numbers"}},
    };
    int n = 0;
    for (const Json& action : steps) {
        SCOPED_TRACE(action.dump());
        Json envelope = {{"runId", "run"},
                         {"stepId", "s"},
                         {"idempotencyKey", "restart-" + std::to_string(n++)},
                         {"leaseId", "L1"},
                         {"windowId", "w4711"},
                         {"observationVersion", planned},
                         {"expiresAt", "2099-01-01T00:00:00.000Z"},
                         {"clearedKinds", {"internal_draft"}}};
        Json result = after.result("act", {{"envelope", envelope}, {"action", action}});
        EXPECT_EQ(result["status"], "refused");
        EXPECT_EQ(result["error"]["code"], "stale_observation");
        // The window reads the same: only the process tells the plan apart.
        EXPECT_EQ(result["error"]["details"]["current"], planned);
    }
    // Nothing was set or typed: every value reads as it did before.
    Json now = after.result("observe", window);
    EXPECT_EQ(subject(now)["value"], subject(Json{{"root", plannedRoot}})["value"]);
    EXPECT_EQ(now["root"], plannedRoot);
}

TEST(SimProcess, StatusAndTheLockEvent) {
    SimHelper helper("lock-soon.json");
    Json status = helper.result("status");
    EXPECT_EQ(status["secureDesktop"], false);
    EXPECT_EQ(status["lease"], nullptr);

    Json locked = helper.event("screen_locked");
    EXPECT_EQ(locked["data"], Json::object());
    EXPECT_TRUE(locked["at"].is_string());
    EXPECT_EQ(helper.result("status")["screenLocked"], true);
    EXPECT_TRUE(helper.events.empty());
}

TEST(SimProcess, AMalformedSceneIsRefusedWithItsPath) {
    HelperProcess helper(QH_SIM_BINARY, sceneFile("bad-frame.json").c_str());
    EXPECT_EQ(helper.waitExit(), 2);
    EXPECT_EQ(helper.readErrors(),
              "[quillmere-helper] scene: $.apps[0].windows[0].element.frame: "
              "expected [x, y, width, height]\n");
}

// Everything a process wrote to standard output until it closed it.
std::string allOutput(HelperProcess& process) {
    std::string out;
    while (auto line = process.readLine(10s)) out += *line + "\n";
    return out;
}

TEST(SimProcess, CheckSceneSaysWhetherASceneLoads) {
    struct Case {
        const char* scene;
        int status;
        std::string output, errors;
    };
    const Case cases[] = {
        {"lock-soon.json", 0, sceneFile("lock-soon.json") + ": the scene loads\n", ""},
        {"bad-frame.json", 2, "",
         "[quillmere-helper] scene: $.apps[0].windows[0].element.frame: "
         "expected [x, y, width, height]\n"},
        {"bad-trailing-comma.json", 2, "",
         "[quillmere-helper] scene: line 5, column 3: syntax error while parsing value - "
         "unexpected ']'; expected '[', '{', or a literal\n"},
        {"no-such-scene.json", 2, "",
         "[quillmere-helper] cannot read the scene " + sceneFile("no-such-scene.json") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        HelperProcess process(QH_SIM_BINARY, {"--check-scene", sceneFile(c.scene)});
        EXPECT_EQ(allOutput(process), c.output);
        EXPECT_EQ(process.readErrors(), c.errors);
        EXPECT_EQ(process.waitExit(), c.status);
    }
}

// --version and --help answer on standard output and never start the
// protocol: no ready event, nothing read from standard input (which stays
// open), nothing on standard error, for the helpers and the MCP server alike.
TEST(SimProcess, VersionAndHelpAnswerWithoutTheProtocol) {
    for (const char* binary : {QH_HELPER_BINARY, QH_SIM_BINARY, QH_MCP_BINARY}) {
        const std::string name = std::string(binary).substr(std::string(binary).rfind('/') + 1);
        SCOPED_TRACE(name);
        HelperProcess version(binary, {"--version"});
        EXPECT_EQ(allOutput(version), name + " 0.1.0\n");
        EXPECT_EQ(version.waitExit(), 0);
        EXPECT_EQ(version.readErrors(), "");
        HelperProcess help(binary, {"--help"});
        const std::string text = allOutput(help);
        EXPECT_EQ(text.rfind("usage: " + name, 0), 0u) << text;
        EXPECT_NE(text.find("--log-level"), std::string::npos) << text;
        EXPECT_EQ(text.find("\"event\""), std::string::npos);
        EXPECT_EQ(text.find("jsonrpc"), std::string::npos);
        EXPECT_EQ(help.waitExit(), 0);
        EXPECT_EQ(help.readErrors(), "");
        for (const std::vector<std::string>& wrong :
             {std::vector<std::string>{"--frobnicate", "x"}, {"--log-level", "loud"}}) {
            HelperProcess unknown(binary, wrong);
            EXPECT_EQ(allOutput(unknown), "");
            EXPECT_EQ(unknown.waitExit(), 2);
        }
    }
}

// The MCP client names itself in its first message; whatever that name is,
// the server answers, and its log shows the name on one line of its own.
TEST(SimProcess, TheMcpServerTakesAnyClientName) {
    const struct {
        const char* what;
        Json clientInfo;
        const char* logged;
    } cases[] = {
        {"a number", {{"name", 5}, {"version", "1"}}, "initialize: a client,"},
        {"a name with a line break and an escape",
         {{"name", "Agent\n[quillmere-mcp] forged\x1b[2J"}, {"version", "1"}},
         "initialize: \"Agent [quillmere-mcp] forged [2J\","},
        {"no client info", nullptr, "initialize: a client,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HelperProcess server(QH_MCP_BINARY, {"--sim"});
        Json params{{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()}};
        if (!c.clientInfo.is_null()) params["clientInfo"] = c.clientInfo;
        ASSERT_TRUE(server.write(
            Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}}
                .dump() +
            "\n"));
        auto line = server.readLine(30s);
        ASSERT_TRUE(line) << server.readErrors();
        const Json answer = Json::parse(*line);
        EXPECT_EQ(answer["id"], 1);
        EXPECT_TRUE(answer["result"].is_object()) << *line;
        server.closeInput();
        EXPECT_EQ(server.waitExit(), 0);
        const std::string errors = server.readErrors();
        EXPECT_NE(errors.find(c.logged), std::string::npos) << errors;
        EXPECT_EQ(errors.find("forged\x1b"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("\n[quillmere-mcp] forged"), std::string::npos) << errors;
    }
}

// The scene presses a button that opens a window twice, and starts a chain of
// Returns that press a default button whose press types a Return. Both are
// logged and cut short; the helper answers on.
TEST(SimProcess, ARunningSceneNeverEndsTheHelper) {
    SimHelper helper("runtime-skips.json");
    // The lock comes after everything else on the timeline.
    EXPECT_EQ(helper.event("screen_locked")["event"], "screen_locked");
    Json listing = helper.result("list_windows");
    std::vector<std::string> ids;
    for (const auto& w : listing["windows"]) ids.push_back(w["windowId"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"w10", "w11"}));
    // The app has no bundle and no executable: its identity has no path.
    EXPECT_EQ(listing["windows"][0]["app"],
              (Json{{"bundleId", "com.example.Loop"}, {"name", "Loop"}, {"platform", "macos"}}));
    EXPECT_EQ(helper.result("shutdown"), Json::object());
    EXPECT_EQ(helper.process.waitExit(), 0);
    const std::string errors = helper.process.readErrors();
    EXPECT_NE(errors.find("[quillmere-helper] scene: "
                          "$.apps[0].windows[0].element.children[0].onPress[0].window.number: "
                          "window number used twice; the entry is skipped"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("reactions nest more than 32 deep"), std::string::npos) << errors;
}

}  // namespace
}  // namespace quill::testing
