// The helper on the simulated macOS desktop as a broker sees it: the sim
// binary on a scene, request lines in, answer and event lines out.
#include <gtest/gtest.h>

#include <functional>
#include <map>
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

TEST(SimProcess, ReadyAndHelloDescribeASimulatedMac) {
    SimHelper helper;
    EXPECT_EQ(helper.ready["event"], "ready");
    Json hello = helper.result("hello", {{"protocol", 1}});
    EXPECT_EQ(hello, helper.ready["data"]);
    EXPECT_EQ(hello["protocol"], 1);
    EXPECT_EQ(hello["helper"]["os"], "macos");
    EXPECT_EQ(hello["helper"]["osVersion"], "14.5.0");
    EXPECT_EQ(hello["helper"]["version"], "0.1.0");
    EXPECT_EQ(hello["capabilities"].size(), 9u);
    EXPECT_EQ(hello["capabilities"][0], "ax_tree");
    EXPECT_TRUE(hello["permissions"]["ready"].get<bool>());
}

TEST(SimProcess, PermissionsAndAskingForOne) {
    SimHelper helper("post-events-denied.json");
    Json before = helper.result("permissions");
    EXPECT_FALSE(before["ready"].get<bool>());
    EXPECT_EQ(before["items"][3]["name"], "post_events");
    EXPECT_EQ(before["items"][3]["state"], "denied");

    Json wrong = helper.send("request_permission", {{"name", "Accessibility"}});
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_EQ(wrong["error"],
              (Json{{"code", "bad_request"}, {"message", "no permission named Accessibility"}}));

    Json after = helper.result("request_permission", {{"name", "post_events"}});
    EXPECT_TRUE(after["ready"].get<bool>());
    EXPECT_EQ(after["items"][3]["state"], "granted");
    EXPECT_EQ(helper.result("permissions"), after);
}

TEST(SimProcess, DisplaysAndAppsOfTheDemoScene) {
    SimHelper helper;
    Json displays = helper.result("displays")["displays"];
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0],
              (Json{{"id", "1"},
                    {"frame", {{"x", 0}, {"y", 0}, {"width", 1512}, {"height", 982}}},
                    {"scale", 2.0},
                    {"primary", true},
                    {"menuBar", 38},
                    {"cutout", {{"x", 662}, {"y", 0}, {"width", 188}, {"height", 38}}}}));
    EXPECT_EQ(displays[1]["id"], "2");
    EXPECT_EQ(displays[1]["scale"], 1.0);
    EXPECT_EQ(displays[1]["primary"], false);
    EXPECT_EQ(displays[1]["cutout"], nullptr);

    std::vector<int> pids;
    std::vector<int> frontmost;
    Json apps = helper.result("list_apps")["apps"];
    for (const auto& app : apps) {
        pids.push_back(app["pid"]);
        if (app["frontmost"] == true) frontmost.push_back(app["pid"]);
    }
    // Dropper, an accessory app, is not one of them.
    EXPECT_EQ(pids, (std::vector<int>{410, 420, 430, 440, 450, 460, 470, 480, 490}));
    EXPECT_EQ(frontmost, (std::vector<int>{410}));
}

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

// Element ids by the path of names and roles that leads to each element.
void collectIds(const Json& element, const std::string& path, std::map<std::string, Json>& out) {
    std::string here = path + "/" + element["role"].get<std::string>() + ":" +
                       element.value("name", std::string());
    while (out.count(here)) here += "'";
    out[here] = element["id"];
    for (const auto& child : element.value("children", Json::array())) collectIds(child, here, out);
}

std::map<std::string, Json> idsOf(const Json& observation) {
    std::map<std::string, Json> out;
    collectIds(observation["root"], "", out);
    return out;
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

TEST(SimProcess, ObservingTheMailWindowTwiceGivesTheSameIds) {
    SimHelper helper;
    Json first = helper.result("observe", {{"windowId", "w4711"}});
    Json second = helper.result("observe", {{"windowId", "w4711"}});
    EXPECT_EQ(first["windowId"], "w4711");
    EXPECT_EQ(first["truncated"], false);
    EXPECT_EQ(idsOf(first).size(), 9u);
    EXPECT_EQ(idsOf(first), idsOf(second));
    EXPECT_EQ(first["observationVersion"], second["observationVersion"]);
    const Json* to = findNamed(first["root"], "To:");
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(first["focusedElementId"], (*to)["id"]);
}

// The scene fills in the To field at 0.3 s and renames its label at 0.6 s.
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
    // Observes until the field satisfies `done`, at most a few seconds.
    auto observeUntil = [&](const std::function<bool(const Json&)>& done) {
        for (int tries = 0; tries < 200; ++tries) {
            Json now = helper.result("observe", args);
            if (done(field(now))) return now;
            std::this_thread::sleep_for(20ms);
        }
        return Json();
    };

    Json before = helper.result("observe", args);
    ASSERT_EQ(field(before)["value"], "") << "the scene changed before the first read";
    Json typed = observeUntil([](const Json& f) { return f["value"] != ""; });
    ASSERT_FALSE(typed.is_null()) << "the value never changed";
    EXPECT_EQ(field(typed)["value"], "ana@example.com");
    Json renamed = observeUntil([](const Json& f) { return f["name"] == "Recipient:"; });
    ASSERT_FALSE(renamed.is_null()) << "the label never changed";

    if (field(typed)["name"] == "To:") {
        EXPECT_EQ(typed["observationVersion"], before["observationVersion"]);
    }
    EXPECT_NE(renamed["observationVersion"], before["observationVersion"]);
    EXPECT_EQ(idList(renamed), idList(before));
    EXPECT_EQ(field(renamed)["id"], field(before)["id"]);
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

}  // namespace
}  // namespace quill::testing
