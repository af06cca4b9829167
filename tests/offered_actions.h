// An element offers only what a step on it carries out. Every element of an
// observation is acted on with every element action, with every kind cleared;
// each row tells what the element listed and how the step ended, so a test
// can hold the two against each other on any desktop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/desktop/json.h"

namespace quill::testing {

struct ElementStep {
    std::string element;  // its name, for messages
    std::string action;
    bool listed;
    Json result;

    // Refused for what the element is, rather than for the step's situation.
    bool refusedForTheElement() const {
        if (result.value("status", "") != "refused") return false;
        const std::string code = result["error"].value("code", "");
        return code == "secure_field" || code == "action_unsupported";
    }
};

// Runs one operation and answers its result.
using RunOp = std::function<Json(const std::string& op, const Json& args)>;

inline std::vector<ElementStep> actOnEveryElement(const RunOp& run, const std::string& windowId,
                                                  const std::string& leaseId,
                                                  const std::string& expiresAt) {
    static const char* const elementActions[] = {"press", "focus", "select", "set_value"};
    const Json observation = run("observe", {{"windowId", windowId}});
    std::vector<ElementStep> steps;
    int key = 0;
    std::function<void(const Json&)> visit = [&](const Json& element) {
        for (const char* type : elementActions) {
            Json action = {{"type", type}, {"elementId", element["id"]}};
            if (std::string(type) == "set_value") action["value"] = "x";
            Json envelope = {
                {"runId", "offered"},
                {"stepId", std::to_string(key)},
                {"idempotencyKey", "offered-" + std::to_string(key++)},
                {"leaseId", leaseId},
                {"windowId", windowId},
                {"observationVersion", observation["observationVersion"]},
                {"expiresAt", expiresAt},
                {"clearedKinds",
                 {"send_external", "money", "publish", "delete", "approve", "configure",
                  "edit_record", "notify_internal", "run_job", "unknown"}}};
            const Json& listed = element["actions"];
            steps.push_back({element.value("name", element["role"].get<std::string>()), type,
                             std::find(listed.begin(), listed.end(), type) != listed.end(),
                             run("act", {{"envelope", envelope}, {"action", action}})});
        }
        for (const auto& child : element.value("children", Json::array())) visit(child);
    };
    visit(observation["root"]);
    return steps;
}

// What no desktop may break: a listed action is never refused for what the
// element is, and an action so refused is never listed.
inline void expectOffersMatchSteps(const std::vector<ElementStep>& steps) {
    for (const auto& step : steps)
        EXPECT_FALSE(step.listed && step.refusedForTheElement())
            << step.element << " lists " << step.action
            << " but refuses it: " << step.result.dump();
}

}  // namespace quill::testing
