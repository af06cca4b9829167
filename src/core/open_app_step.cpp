// The open_app step: the same first gates as act, terminal and block-list
// refusals, the run_job clearance, then the desktop's open and a check of
// what answered.
#include "core/desktop/open_app_driver.h"
#include "core/desktop/text.h"
#include "core/dispatcher.h"
#include "core/step_gates.h"

namespace quill {

Json Dispatcher::openApp(const OpenAppRequest& request) {
    // A repeat is answered before any gate, even after expiry.
    if (auto repeat = results.repeat(request.idempotencyKey)) return *repeat;
    const TimePoint startedAt = now();
    // The platform is this desktop's: a block entry of another platform never
    // names an app it can open.
    const std::string platform = desktop->info().os;
    AppIdentity app;
    app.platform = platform;
    app.bundleId = request.bundleId;

    auto result = [&](ResultStatus status, const std::optional<OpenedApp>& opened,
                      const std::optional<HelperError>& error) {
        Json out = StepGates::header(status, request.runId, request.stepId, request.idempotencyKey,
                                     startedAt, now());
        out["kind"] = "run_job";
        out["app"] = app.json();
        if (opened) {
            Json windows = Json::array();
            for (const auto& window : opened->windows)
                if (isUsableWindow(window)) windows.push_back(windowJSON(window));
            bool found = !windows.empty();
            out["pid"] = opened->pid;
            out["launched"] = opened->launched;
            out["windows"] = std::move(windows);
            out["readback"] = {{"running", true}, {"windowFound", found}};
        }
        if (error) out["error"] = error->json();
        return out;
    };
    auto refuse = [&](ErrorCode code, std::string message, Json details = Json::object()) {
        return result(ResultStatus::refused, std::nullopt,
                      StepGates::refusal(code, std::move(message), std::move(details)));
    };

    try {
        if (auto refusal =
                StepGates::common(startedAt, request.expiresAt, request.leaseId, lease_, *desktop))
            return result(ResultStatus::refused, std::nullopt, *refusal);
        if (isTerminal(app))
            return refuse(ErrorCode::appBlocked, "Quillmere never opens a terminal");
        if (blockList.blocksBundleId(platform, request.bundleId))
            return refuse(ErrorCode::appBlocked, "this app is on the block list",
                          {{"app", app.json()}});
        if (!request.clearedKinds.contains(ActionKind::runJob))
            return refuse(ErrorCode::commitNotCleared,
                          "opening an app was not cleared for this step", {{"kind", "run_job"}});
    } catch (const std::exception& error) {
        return refuse(ErrorCode::internal, error.what());
    }

    ResultStatus status = ResultStatus::uncertain;
    Json answer;
    try {
        OpenedApp opened = desktop->openApp(request.bundleId, [this, leaseId = request.leaseId] {
            return lease_.shouldStop(leaseId);
        });
        app = opened.app;
        if (!opened.app.bundleId ||
            lowerCase(*opened.app.bundleId) != lowerCase(request.bundleId)) {
            status = ResultStatus::failed;
            answer =
                result(status, std::nullopt,
                       HelperError(ErrorCode::targetMismatch, "a different app answered", status));
        } else if (isTerminal(opened.app) || isBlocked(opened.app)) {
            status = ResultStatus::failed;
            answer =
                result(status, std::nullopt,
                       HelperError(ErrorCode::appBlocked, "this app is on the block list", status));
        } else {
            status = ResultStatus::executed;
            answer = result(status, opened, std::nullopt);
        }
    } catch (...) {
        HelperError error = StepGates::current(ResultStatus::uncertain);
        status = error.status();
        answer = result(status, std::nullopt, error);
    }
    if (status != ResultStatus::refused) {
        try {
            results.remember(request.idempotencyKey, answer);
        } catch (...) {
        }
    }
    return answer;
}

}  // namespace quill
