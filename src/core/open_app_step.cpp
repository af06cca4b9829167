#include "core/open_app_step.h"

#include <atomic>
#include <memory>
#include <utility>

#include "core/desktop/open_app_driver.h"
#include "core/desktop/text.h"
#include "core/step_gates.h"

namespace quill {

OpenAppStep::OpenAppStep(Services services_, const OpenAppRequest& request_)
    : services(std::move(services_)), request(request_) {}

Json OpenAppStep::run() {
    // A repeat is answered before any gate, even after expiry.
    if (auto repeat = services.results.repeat(request.idempotencyKey)) return *repeat;
    startedAt = services.now();
    platform = services.desktop.info().os;
    app.platform = platform;
    app.bundleId = request.bundleId;
    if (auto refusal = firstRefusal()) return result(ResultStatus::refused, std::nullopt, refusal);

    ResultStatus status = ResultStatus::uncertain;
    Json answer = openAndCheck(status);
    if (status != ResultStatus::refused) {
        try {
            services.results.remember(request.idempotencyKey, answer);
        } catch (...) {
        }
    }
    return answer;
}

std::optional<HelperError> OpenAppStep::firstRefusal() {
    try {
        if (auto refusal = StepGates::common(startedAt, request.expiresAt, request.leaseId,
                                             services.lease, services.desktop))
            return refusal;
        if (services.isTerminal(app))
            return StepGates::refusal(ErrorCode::appBlocked, "Quillmere never opens a terminal");
        if (services.blockList.blocksBundleId(platform, request.bundleId))
            return StepGates::refusal(ErrorCode::appBlocked, "this app is on the block list",
                                      {{"app", app.json()}});
        if (!request.clearedKinds.contains(ActionKind::runJob))
            return StepGates::refusal(ErrorCode::commitNotCleared,
                                      "opening an app was not cleared for this step",
                                      {{"kind", "run_job"}});
    } catch (const std::exception& error) {
        return StepGates::refusal(ErrorCode::internal, error.what());
    }
    return std::nullopt;
}

Json OpenAppStep::openAndCheck(ResultStatus& status) {
    // Who stopped the step, noted by the first stop check that saw it; the
    // launch's completion may call the check from another thread.
    auto person = std::make_shared<std::atomic<bool>>(false);
    try {
        OpenedApp opened = services.desktop.openApp(
            request.bundleId, [&lease = services.lease, leaseId = request.leaseId, person] {
                auto reason = lease.stopReason(leaseId);
                if (reason == Lease::Stop::person) person->store(true);
                return reason.has_value();
            });
        app = opened.app;
        if (!opened.app.bundleId ||
            lowerCase(*opened.app.bundleId) != lowerCase(request.bundleId)) {
            status = ResultStatus::failed;
            return result(
                status, std::nullopt,
                HelperError(ErrorCode::targetMismatch, "a different app answered", status));
        }
        if (services.isTerminal(opened.app) || services.blockList.blocks(opened.app)) {
            status = ResultStatus::failed;
            return result(
                status, std::nullopt,
                HelperError(ErrorCode::appBlocked, "this app is on the block list", status));
        }
        status = ResultStatus::executed;
        return result(status, opened, std::nullopt);
    } catch (...) {
        HelperError error = HelperError::fromCurrentException(ResultStatus::uncertain);
        // The driver cannot tell who stopped it. A person's stop is theirs:
        // answered as a release, its remedy (acquire and open again) would
        // take the desktop back from them.
        if (error.code() == ErrorCode::leaseRequired && person->load())
            error = HelperError(ErrorCode::humanTakeover,
                                error.status() == ResultStatus::refused
                                    ? "the person's input stopped the step before the app was "
                                      "opened"
                                    : "the person's input stopped the step while the app "
                                      "opened; it may still open",
                                error.status(), error.details());
        status = error.status();
        return result(status, std::nullopt, error);
    }
}

Json OpenAppStep::result(ResultStatus status, const std::optional<OpenedApp>& opened,
                         const std::optional<HelperError>& error) const {
    Json out = StepGates::header(status, request.runId, request.stepId, request.idempotencyKey,
                                 startedAt, services.now());
    out["kind"] = "run_job";
    out["app"] = app.json();
    if (opened) {
        Json windows = Json::array();
        for (const auto& window : opened->windows)
            if (isUsableWindow(window)) windows.push_back(services.windowJSON(window));
        bool found = !windows.empty();
        out["pid"] = opened->pid;
        out["launched"] = opened->launched;
        out["windows"] = std::move(windows);
        out["readback"] = {{"running", true}, {"windowFound", found}};
    }
    if (error) out["error"] = error->json();
    return out;
}

}  // namespace quill
