// The act pipeline: a fixed sequence of gates, then one perform, then an
// auditable result. Nothing here throws past act(); refusals are results.
#include <chrono>

#include "core/desktop/observation.h"
#include "core/dispatcher.h"
#include "core/step_gates.h"

namespace quill {
namespace {

// The working values of one step, and the builder of its result.
struct Step {
    const WorkEnvelope& envelope;
    TimePoint startedAt;
    ActionKind kind = ActionKind::unknown;
    Json target;
    Json before;

    Json result(TimePoint finishedAt, ResultStatus status, const std::optional<std::string>& method,
                const std::optional<Json>& after, const std::optional<Json>& readback,
                const std::optional<HelperError>& error, const Json& details) const {
        Json out = StepGates::header(status, envelope.runId, envelope.stepId,
                                     envelope.idempotencyKey, startedAt, finishedAt);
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
    Json refused(TimePoint finishedAt, const HelperError& error) const {
        return result(finishedAt, ResultStatus::refused, std::nullopt, std::nullopt, std::nullopt,
                      error, Json::object());
    }
};

}  // namespace

ClassifyInput Dispatcher::classifyInput(const Action& action, const RawNode* node,
                                        const Observation& observation) {
    ClassifyInput input;
    input.actionType = std::string(wireName(action.type));
    input.role = node ? node->role : "button";
    input.name = node ? node->name : "";
    input.terminal = observation.terminal();
    input.key = action.key;
    input.modifiers = action.modifiers;
    input.text = action.text;
    if (observation.focused()) {
        input.focusedRole = observation.focused()->role;
        input.focusedName = observation.focused()->name;
    }
    if (observation.defaultButton()) input.defaultButtonName = observation.defaultButton()->name;
    input.systemCalculator = observation.systemCalculator();
    if (action.type == ActionType::menu) {
        // A menu choice is judged by the item chosen, whatever the target says.
        input.role = "menuitem";
        input.name = action.menuPath && !action.menuPath->empty() ? action.menuPath->back() : "";
    }
    return input;
}

std::optional<Json> Dispatcher::afterState(const std::string& windowId) {
    try {
        auto [depth, nodes] = limitsFor(windowId);
        auto observation = observe(windowId, depth, nodes);
        return Json{{"observationVersion", observation->version()}};
    } catch (...) {
        return std::nullopt;
    }
}

Json Dispatcher::act(const WorkEnvelope& envelope, const Action& action) {
    // A repeat is answered before any gate, even after expiry.
    if (auto repeat = results.repeat(envelope.idempotencyKey)) return *repeat;
    Step step{envelope, now(), ActionKind::unknown, Json::object(), Json::object()};
    step.target["windowId"] = envelope.windowId;
    if (action.elementId) step.target["elementId"] = *action.elementId;
    step.before["observationVersion"] = envelope.observationVersion;

    // The gates: until perform is called nothing has happened, so anything
    // unexpected here is a refusal.
    std::shared_ptr<const Observation> observation;
    const RawNode* node = nullptr;
    try {
        if (auto refusal = StepGates::common(step.startedAt, envelope.expiresAt, envelope.leaseId,
                                             lease_, *desktop))
            return step.refused(now(), *refusal);
        try {
            auto [depth, nodes] = limitsFor(envelope.windowId);
            observation = observe(envelope.windowId, depth, nodes);
        } catch (const HelperError& error) {
            return step.refused(now(), error);
        }
        const WindowInfo& window = observation->window();
        step.target["app"] = window.app.json();
        if (envelope.app && !window.app.matches(*envelope.app))
            return step.refused(
                now(), StepGates::refusal(ErrorCode::targetMismatch,
                                          "the window no longer belongs to the expected app"));
        const bool fallback = isFallback(action.type);
        if (envelope.observationEpoch() != observation->epoch() ||
            (fallback && envelope.observationVersion != observation->version()))
            return step.refused(
                now(),
                StepGates::refusal(ErrorCode::staleObservation,
                                   "the window changed since the step was planned; observe again",
                                   {{"current", observation->version()}}));
        if (action.elementId) {
            node = observation->byId(*action.elementId);
            if (node == nullptr)
                return step.refused(now(), StepGates::refusal(ErrorCode::elementNotFound,
                                                              "no element " + *action.elementId +
                                                                  " in the window"));
            step.target["role"] = node->role;
            if (!node->name.empty()) step.target["name"] = node->name;
            if (node->secure)
                return step.refused(now(), StepGates::refusal(ErrorCode::secureField,
                                                              "the target is a password field"));
        }
        if (fallback && observation->secureFocus())
            return step.refused(now(), StepGates::refusal(ErrorCode::secureField,
                                                          "a password field has the focus"));
        step.kind = classifier.classify(classifyInput(action, node, *observation));
        if (step.kind != ActionKind::internalDraft && !envelope.clearedKinds.contains(step.kind))
            return step.refused(now(),
                                StepGates::refusal(ErrorCode::commitNotCleared,
                                                   "this " + std::string(wireName(step.kind)) +
                                                       " action was not cleared for this step",
                                                   {{"kind", wireName(step.kind)}}));
        if (fallback)
            if (auto reason = desktop->injectionRefusal(window))
                return step.refused(now(),
                                    StepGates::refusal(ErrorCode::notInjectable,
                                                       "input cannot be injected into this window",
                                                       {{"reason", *reason}}));
        step.before["observationVersion"] = observation->version();
    } catch (const std::exception& error) {
        return step.refused(now(), StepGates::refusal(ErrorCode::internal, error.what()));
    } catch (...) {
        return step.refused(now(), StepGates::refusal(ErrorCode::internal, "unexpected failure"));
    }

    // Runs the action; the lease may change meanwhile from the reader thread
    // or the input watch, which the stop check sees.
    std::optional<PerformOutcome> outcome;
    std::optional<HelperError> failure;
    try {
        ActContext context{*observation, node, [this, leaseId = envelope.leaseId] {
                               return lease_.shouldStop(leaseId);
                           }};
        outcome = desktop->perform(action, context);
    } catch (...) {
        failure = StepGates::current(ResultStatus::uncertain);
    }

    // From here on the step may have acted: whatever fails is uncertain, and
    // the one result is answered once.
    Json result;
    ResultStatus status = ResultStatus::uncertain;
    try {
        if (failure) {
            status = failure->status();
            std::optional<Json> after;
            if (status != ResultStatus::refused) after = afterState(envelope.windowId);
            result = step.result(now(), status, std::nullopt, after, std::nullopt, failure,
                                 Json::object());
        } else {
            // Who stopped the step is read at once, before the after-state read.
            const bool person = lease_.interrupted();
            auto after = afterState(envelope.windowId);
            if (outcome->status == ResultStatus::interrupted) {
                HelperError error =
                    person ? HelperError(ErrorCode::humanTakeover,
                                         "the person's input stopped the action part-way",
                                         ResultStatus::interrupted)
                           : HelperError(ErrorCode::leaseRequired,
                                         "the run was stopped part-way; the lease was released",
                                         ResultStatus::interrupted);
                status = ResultStatus::interrupted;
                result = step.result(now(), status, outcome->method, after, outcome->readback,
                                     error, outcome->details);
            } else {
                status = outcome->status;
                result = step.result(now(), status, outcome->method, after, outcome->readback,
                                     std::nullopt, outcome->details);
            }
        }
    } catch (...) {
        status = ResultStatus::uncertain;
        HelperError error = StepGates::current(ResultStatus::uncertain);
        result = step.result(
            step.startedAt, ResultStatus::uncertain, std::nullopt, std::nullopt, std::nullopt,
            HelperError(error.code(), error.message(), ResultStatus::uncertain, error.details()),
            Json::object());
    }
    if (status != ResultStatus::refused) {
        // Without memory to spare the result is still answered; only a repeat
        // would act again.
        try {
            results.remember(envelope.idempotencyKey, result);
        } catch (...) {
        }
    }
    return result;
}

}  // namespace quill
