// build/quillmere-helper on the Linux desktop, driven as a broker drives it:
// one request line out, the answer back, events kept aside; and reading the
// observations it answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/json.h"
#include "core/wire.h"
#include "desktop_apps.h"
#include "helper_process.h"

namespace quill::testing {

using namespace std::chrono_literals;

class Broker {
  public:
    Broker() { EXPECT_EQ(next()["event"], "ready"); }

    // Sends one request and answers its answer, passing over events.
    Json send(const std::string& op, const Json& args = Json::object()) {
        const std::string id = "r" + std::to_string(++lastId);
        EXPECT_TRUE(process.write(Json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n"));
        for (;;) {
            Json got = next();
            if (got.is_null() || !got.contains("event")) {
                EXPECT_EQ(got["id"], id);
                return got;
            }
            events.push_back(got);
        }
    }
    Json result(const std::string& op, const Json& args = Json::object()) {
        Json answer = send(op, args);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["result"];
    }

    // The app's listed windows once it has one, or none at the limit: a
    // window's place can settle a moment after the app says it is ready.
    Json windowsOf(pid_t pid) {
        Json windows = Json::array();
        eventually([&] {
            windows = result("list_windows", {{"pid", pid}})["windows"];
            return !windows.empty();
        });
        return windows;
    }

    // The window's observation once two reads a quiet interval apart agree
    // on its version, or the last read at the limit. An app's tree can go on
    // changing after its window shows (a chooser filling its folder list, a
    // field taking a typed text) and on a loaded machine for longer; a step
    // planned on a tree still changing is refused as stale, so a test plans
    // only on a settled one.
    Json settled(const Json& windowId, std::chrono::milliseconds quiet = 300ms,
                 std::chrono::milliseconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Json last = result("observe", {{"windowId", windowId}});
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(quiet);
            Json next = result("observe", {{"windowId", windowId}});
            if (next["observationVersion"] == last["observationVersion"]) return next;
            last = std::move(next);
        }
        return last;
    }

    // The act request of one step under lease L1, planned on `observation`.
    Json actArgs(const Json& observation, const Json& action, const Json& cleared = Json::array()) {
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

    // One step as a broker runs it on a window that may still be changing:
    // planned on the settled window, and planned again, a few times, when the
    // window changed before the step ran (the refusal's own remedy).
    Json actWhenSettled(const Json& windowId, const Json& action,
                        const Json& cleared = Json::array(), int plans = 5) {
        Json answer;
        for (int plan = 0; plan < plans; ++plan) {
            answer = act(settled(windowId), action, cleared);
            if (answer["status"] != "refused" || answer["error"]["code"] != "stale_observation")
                break;
        }
        return answer;
    }

    // The data of the first event of this name not yet waited for: one that
    // came before an answer (a reading the watch made at once can beat the
    // answer that switched it on), or the next to arrive; null when a line
    // does not.
    Json waitForEvent(const std::string& name) {
        for (; waited < events.size(); ++waited)
            if (events[waited].value("event", "") == name) return events[waited++]["data"];
        for (;;) {
            Json got = next();
            if (got.is_null()) return Json();
            events.push_back(got);
            waited = events.size();
            if (got.value("event", "") == name) return got["data"];
        }
    }

    std::vector<Json> events;  // every event line, in order

  private:
    Json next() {
        auto line = process.readLine(30s);
        EXPECT_TRUE(line) << "no line from the helper";
        return line ? Json::parse(*line) : Json();
    }

    HelperProcess process{QH_HELPER_BINARY};
    int lastId = 0;
    int lastStep = 0;
    std::size_t waited = 0;  // events before this one were waited for, or passed over
};

inline void visit(const Json& node, const std::function<void(const Json&)>& see) {
    see(node);
    for (const auto& child : node.value("children", Json::array())) visit(child, see);
}

inline std::size_t countNodes(const Json& root) {
    std::size_t count = 0;
    visit(root, [&](const Json&) { ++count; });
    return count;
}

// Every element id, in walk order.
inline std::vector<std::string> idsOf(const Json& observation) {
    std::vector<std::string> ids;
    visit(observation["root"], [&](const Json& node) { ids.push_back(node["id"]); });
    return ids;
}

inline Json nodeNamed(const Json& observation, const std::string& name) {
    Json found;
    visit(observation["root"], [&](const Json& node) {
        if (found.is_null() && node.value("name", std::string()) == name) found = node;
    });
    return found;
}

}  // namespace quill::testing
