// The open_app step: the same gates as act, terminal and block-list refusals,
// the run_job clearance, then the desktop's open and a check of what answered.
#include <chrono>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/dispatcher.h"
#include "core/open_app_driver.h"

namespace quill {
namespace {

std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

Json Dispatcher::openApp(const OpenAppRequest& request) {
    TimePoint startedAt = now();
    if (const Json* cached = cachedResult(request.idempotencyKey)) {
        Json copy = *cached;
        copy["duplicate"] = true;
        return copy;
    }
    AppIdentity app;
    app.platform = "macos";
    app.bundleId = request.bundleId;

    auto result = [&](ResultStatus status, const std::optional<OpenedApp>& opened,
                      const std::optional<HelperError>& error) {
        auto duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(now() - startedAt).count();
        Json out = {{"status", wireName(status)},
                    {"runId", request.runId},
                    {"stepId", request.stepId},
                    {"idempotencyKey", request.idempotencyKey},
                    {"kind", "run_job"},
                    {"app", app.json()},
                    {"duplicate", false},
                    {"startedAt", Wire::time(startedAt)},
                    {"durationMs", duration < 0 ? 0 : duration}};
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
        return result(
            ResultStatus::refused, std::nullopt,
            HelperError(code, std::move(message), ResultStatus::refused, std::move(details)));
    };

    try {
        if (!(startedAt < request.expiresAt))
            return refuse(ErrorCode::expired,
                          "the step expired at " + Wire::time(request.expiresAt));
        auto heldId = lease_.leaseId();
        if (!heldId || *heldId != request.leaseId)
            return refuse(ErrorCode::leaseRequired, "the broker does not hold this input lease");
        if (lease_.interrupted())
            return refuse(ErrorCode::humanTakeover,
                          "the person took over; acquire a new lease and observe again");
        if (desktop->isScreenLocked())
            return refuse(ErrorCode::screenLocked, "the screen is locked");
        if (desktop->isSecureDesktop())
            return refuse(ErrorCode::secureDesktop, "a secure desktop owns input");
        if (isTerminal(app))
            return refuse(ErrorCode::appBlocked, "Quillmere never opens a terminal");
        std::string wanted = lowered(request.bundleId);
        for (const auto& blocked : blockedApps)
            if (blocked.platform == "macos" && blocked.bundleId &&
                lowered(*blocked.bundleId) == wanted)
                return refuse(ErrorCode::appBlocked, "this app is on the block list",
                              {{"app", app.json()}});
        if (!request.clearedKinds.contains(ActionKind::runJob))
            return refuse(ErrorCode::commitNotCleared,
                          "opening an app was not cleared for this step", {{"kind", "run_job"}});
    } catch (const std::exception& error) {
        return refuse(ErrorCode::internal, error.what());
    }

    Json answer;
    std::string leaseId = request.leaseId;
    try {
        OpenedApp opened = desktop->openApp(request.bundleId,
                                            [this, leaseId] { return lease_.shouldStop(leaseId); });
        app = opened.app;
        if (!opened.app.bundleId || lowered(*opened.app.bundleId) != lowered(request.bundleId))
            answer = result(ResultStatus::failed, std::nullopt,
                            HelperError(ErrorCode::targetMismatch, "a different app answered",
                                        ResultStatus::failed));
        else if (isTerminal(opened.app) || isBlocked(opened.app))
            answer = result(ResultStatus::failed, std::nullopt,
                            HelperError(ErrorCode::appBlocked, "this app is on the block list",
                                        ResultStatus::failed));
        else
            answer = result(ResultStatus::executed, opened, std::nullopt);
    } catch (const HelperError& error) {
        answer = result(error.status, std::nullopt, error);
    } catch (const std::exception& error) {
        answer = result(ResultStatus::uncertain, std::nullopt,
                        HelperError(ErrorCode::internal, error.what(), ResultStatus::uncertain));
    } catch (...) {
        answer =
            result(ResultStatus::uncertain, std::nullopt,
                   HelperError(ErrorCode::internal, "unexpected failure", ResultStatus::uncertain));
    }
    if (answer["status"] != "refused") remember(request.idempotencyKey, answer);
    return answer;
}

}  // namespace quill
