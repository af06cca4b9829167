#include "core/act_pipeline.h"

#include <array>
#include <atomic>
#include <utility>

#include "core/classify_input.h"
#include "core/step_gates.h"
#include "core/target_refusal.h"

namespace quill {
namespace {

constexpr int noStop = 0;
constexpr int personStop = 1;
constexpr int brokerStop = 2;

}  // namespace

ActPipeline::ActPipeline(Services services_, const WorkEnvelope& envelope_, const Action& action_)
    : services(std::move(services_)),
      envelope(envelope_),
      action(action_),
      fallback(isFallback(action_.type)) {}

Json ActPipeline::run() {
    // A repeat is answered before any gate, even after expiry.
    if (auto repeat = services.results.repeat(envelope.idempotencyKey)) return *repeat;
    startedAt = services.now();
    target["windowId"] = envelope.windowId;
    if (action.elementId) target["elementId"] = *action.elementId;
    before["observationVersion"] = envelope.observationVersion;

    if (auto refusal = firstRefusal())
        return result(services.now(), ResultStatus::refused, std::nullopt, std::nullopt,
                      std::nullopt, refusal, Json::object());
    before["observationVersion"] = observation->version();

    Json answer = performAndReport();
    if (answer.at("status").get_ref<const std::string&>() != wireName(ResultStatus::refused)) {
        // Without memory to spare the result is still answered; only a repeat
        // would act again.
        try {
            services.results.remember(envelope.idempotencyKey, answer);
        } catch (...) {
        }
    }
    return answer;
}

std::optional<HelperError> ActPipeline::firstRefusal() {
    static constexpr std::array<Gate, 9> gates = {
        &ActPipeline::checkStepMayRun,
        &ActPipeline::readTheWindow,
        &ActPipeline::checkApp,
        &ActPipeline::checkObservationIsCurrent,
        &ActPipeline::findTarget,
        &ActPipeline::checkFocusIsNotSecure,
        &ActPipeline::checkKindIsCleared,
        &ActPipeline::checkInjectable,
        &ActPipeline::checkWindowIsUnchanged,
    };
    // Until perform is called nothing has happened, so anything unexpected
    // here is a refusal too.
    try {
        for (Gate gate : gates)
            if (auto refusal = (this->*gate)()) return refusal;
        return std::nullopt;
    } catch (const std::exception& error) {
        return StepGates::refusal(ErrorCode::internal, error.what());
    } catch (...) {
        return StepGates::refusal(ErrorCode::internal, "unexpected failure");
    }
}

std::optional<HelperError> ActPipeline::checkStepMayRun() {
    return StepGates::common(startedAt, envelope.expiresAt, envelope.leaseId, services.lease,
                             services.desktop);
}

std::optional<HelperError> ActPipeline::readTheWindow() {
    try {
        observation = services.readWindow(envelope.windowId);
    } catch (const HelperError& error) {
        return error;
    }
    target["app"] = observation->window().app.json();
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::checkApp() {
    if (envelope.app && !observation->window().app.matches(*envelope.app))
        return StepGates::refusal(ErrorCode::targetMismatch,
                                  "the window no longer belongs to the expected app");
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::checkObservationIsCurrent() {
    // A fallback acts on coordinates and keys, so any change of the window
    // makes its plan stale; an element action needs only the same lease epoch.
    // Either must be planned on a reading of this process: an earlier
    // process's epochs counted from the start too.
    if (envelope.observationEpoch() != observation->epoch() ||
        !services.issued.contains(envelope.observationVersion) ||
        (fallback && envelope.observationVersion != observation->version()))
        return StepGates::refusal(ErrorCode::staleObservation,
                                  "the window changed since the step was planned; observe again",
                                  {{"current", observation->version()}});
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::findTarget() {
    if (!action.elementId) return std::nullopt;
    node = observation->byId(*action.elementId);
    if (node == nullptr)
        return StepGates::refusal(ErrorCode::elementNotFound,
                                  "no element " + *action.elementId + " in the window");
    target["role"] = node->role;
    if (!node->name.empty()) target["name"] = node->name;
    if (auto refusal = targetRefusal(*node)) return refusal;
    // A rename after this read is caught by the last read before perform,
    // whose version covers every name.
    if (envelope.expect &&
        (envelope.expect->role != node->role || envelope.expect->name != node->name))
        return StepGates::refusal(ErrorCode::targetMismatch,
                                  "the element is not the one the step expected",
                                  {{"current", {{"role", node->role}, {"name", node->name}}}});
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::checkFocusIsNotSecure() {
    if (fallback && observation->secureFocus())
        return StepGates::refusal(ErrorCode::secureField, "a password field has the focus");
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::checkKindIsCleared() {
    kind = services.classifier.classify(actInput(action, node, *observation));
    if (kind != ActionKind::internalDraft && !envelope.clearedKinds.contains(kind))
        return StepGates::refusal(
            ErrorCode::commitNotCleared,
            "this " + std::string(wireName(kind)) + " action was not cleared for this step",
            {{"kind", wireName(kind)}});
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::pressRefusal(const std::string& role,
                                                     const std::string& name) const {
    const ActionKind pressed = services.classifier.classify(pressInput(role, name, *observation));
    if (pressed == ActionKind::internalDraft || envelope.clearedKinds.contains(pressed))
        return std::nullopt;
    // The control's own name goes in the details, where a broker reads names.
    return StepGates::refusal(
        ErrorCode::commitNotCleared,
        "the input would press a " + std::string(wireName(pressed)) +
            " control that was not cleared for this step",
        {{"kind", wireName(pressed)}, {"pressed", {{"role", role}, {"name", name}}}});
}

std::optional<HelperError> ActPipeline::checkInjectable() {
    if (!fallback) return std::nullopt;
    if (auto reason = services.desktop.injectionRefusal(observation->window()))
        return StepGates::refusal(ErrorCode::notInjectable,
                                  "input cannot be injected into this window",
                                  {{"reason", *reason}});
    return std::nullopt;
}

std::optional<HelperError> ActPipeline::checkWindowIsUnchanged() {
    // The gates judged one reading, and reading a window takes time: a
    // button renamed meanwhile, or a confirmation whose message changed,
    // would be pressed under the judgement of what it was. So the window is
    // read once more, last, and must show what was judged.
    std::shared_ptr<const Observation> again;
    try {
        again = services.readWindow(envelope.windowId);
    } catch (const HelperError& error) {
        return StepGates::refusal(error.code(), error.message(), error.details());
    }
    if (again->version() == observation->version()) return std::nullopt;
    Json details = {{"current", again->version()}};
    if (action.elementId) {
        if (const RawNode* now = again->byId(*action.elementId))
            details["target"] = {
                {"role", now->role}, {"name", now->name}, {"enabled", now->enabled}};
        else
            details["target"] = nullptr;
    }
    return StepGates::refusal(ErrorCode::staleObservation,
                              "the window changed while the step was checked; observe again",
                              std::move(details));
}

Json ActPipeline::performAndReport() {
    // Runs the action; the lease may change meanwhile from the reader thread
    // or the input watch, which the stop check sees.
    std::optional<PerformOutcome> outcome;
    std::optional<HelperError> failure;
    // Who stopped the step, noted by the first stop check that saw it: read
    // later, a release after the person's input would hide the person.
    // Shared, since the check may be called from the desktop's own threads.
    auto stoppedBy = std::make_shared<std::atomic<int>>(noStop);
    try {
        ActContext context{*observation, node,
                           [&lease = services.lease, leaseId = envelope.leaseId, stoppedBy] {
                               auto reason = lease.stopReason(leaseId);
                               if (!reason) return false;
                               int none = noStop;
                               stoppedBy->compare_exchange_strong(
                                   none, *reason == Lease::Stop::person ? personStop : brokerStop);
                               return true;
                           },
                           [this](const std::string& role, const std::string& name) {
                               return pressRefusal(role, name);
                           }};
        outcome = services.desktop.perform(action, context);
    } catch (...) {
        failure = HelperError::fromCurrentException(ResultStatus::uncertain);
    }

    // From here on the step may have acted: whatever fails is uncertain, and
    // the one result is answered once.
    try {
        if (failure) {
            const ResultStatus status = failure->status();
            std::optional<Json> after;
            if (status != ResultStatus::refused) after = afterState();
            return result(services.now(), status, std::nullopt, after, std::nullopt, failure,
                          Json::object());
        }
        // A desktop that stopped without asking the stop check is judged by
        // the lease as it is now, read before the after-state.
        const int noted = stoppedBy->load();
        const bool person =
            noted == personStop || (noted == noStop && services.lease.interrupted());
        auto after = afterState();
        if (outcome->status == ResultStatus::interrupted) {
            HelperError error =
                person ? HelperError(ErrorCode::humanTakeover,
                                     "the person's input stopped the action part-way",
                                     ResultStatus::interrupted)
                       : HelperError(ErrorCode::leaseRequired,
                                     "the run was stopped part-way; the lease was released",
                                     ResultStatus::interrupted);
            return result(services.now(), ResultStatus::interrupted, outcome->method, after,
                          outcome->readback, error, outcome->details);
        }
        return result(services.now(), outcome->status, outcome->method, after, outcome->readback,
                      std::nullopt, outcome->details);
    } catch (...) {
        HelperError error = HelperError::fromCurrentException(ResultStatus::uncertain);
        return result(
            startedAt, ResultStatus::uncertain, std::nullopt, std::nullopt, std::nullopt,
            HelperError(error.code(), error.message(), ResultStatus::uncertain, error.details()),
            Json::object());
    }
}

std::optional<Json> ActPipeline::afterState() {
    try {
        if (services.settleWindow) {
            auto settled = services.settleWindow(envelope.windowId);
            const std::string& version = settled.observation->version();
            services.issued.note(version);
            return Json{{"observationVersion", version},
                        {"settled", settled.settled},
                        {"settleMs", settled.settleMs}};
        }
        std::string version = services.readWindow(envelope.windowId)->version();
        services.issued.note(version);
        return Json{{"observationVersion", std::move(version)}};
    } catch (...) {
        return std::nullopt;
    }
}

Json ActPipeline::result(TimePoint finishedAt, ResultStatus status,
                         const std::optional<std::string>& method, const std::optional<Json>& after,
                         const std::optional<Json>& readback,
                         const std::optional<HelperError>& error, const Json& details) const {
    Json out = StepGates::header(status, envelope.runId, envelope.stepId, envelope.idempotencyKey,
                                 startedAt, finishedAt);
    out["kind"] = wireName(kind);
    out["target"] = target;
    out["before"] = before;
    if (envelope.policyVersion) out["policyVersion"] = *envelope.policyVersion;
    if (method) out["method"] = *method;
    if (after) out["after"] = *after;
    if (readback) out["readback"] = *readback;
    if (error) {
        Json errorJson = error->json();
        Json merged = error->details();
        for (const auto& [key, value] : details.items())
            if (!merged.contains(key)) merged[key] = value;
        if (!merged.empty()) errorJson["details"] = std::move(merged);
        out["error"] = std::move(errorJson);
    } else if (details.is_object() && !details.empty()) {
        out["details"] = details;
    }
    return out;
}

}  // namespace quill
