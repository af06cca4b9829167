// The act pipeline: a fixed sequence of gates, then one perform, then an
// auditable result. Nothing here throws past act(); refusals are results.
#include <chrono>

#include "core/dispatcher.h"
#include "core/observation.h"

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
        using namespace std::chrono;
        auto duration = duration_cast<milliseconds>(finishedAt - startedAt).count();
        Json out = {{"status", wireName(status)},
                    {"runId", envelope.runId},
                    {"stepId", envelope.stepId},
                    {"idempotencyKey", envelope.idempotencyKey},
                    {"kind", wireName(kind)},
                    {"target", target},
                    {"before", before},
                    {"duplicate", false},
                    {"startedAt", Wire::time(startedAt)},
                    {"durationMs", duration < 0 ? 0 : duration}};
        if (envelope.policyVersion) out["policyVersion"] = *envelope.policyVersion;
        if (method) out["method"] = *method;
        if (after) out["after"] = *after;
        if (readback) out["readback"] = *readback;
        if (error) {
            Json errorJson = error->json();
            Json merged = error->details;
            for (const auto& [key, value] : details.items())
                if (!merged.contains(key)) merged[key] = value;
            if (!merged.empty()) errorJson["details"] = std::move(merged);
            out["error"] = std::move(errorJson);
        } else if (details.is_object() && !details.empty()) {
            out["details"] = details;
        }
        return out;
    }
};

HelperError refusal(ErrorCode code, std::string message, Json details = Json::object()) {
    return HelperError(code, std::move(message), ResultStatus::refused, std::move(details));
}

}  // namespace

ClassifyInput Dispatcher::classifyInput(const Action& action, const RawNode* node,
                                        const Observation& observation) {
    ClassifyInput input;
    input.actionType = std::string(wireName(action.type));
    input.role = node ? node->role : "button";
    input.name = node ? node->name : "";
    input.terminal = observation.terminal();
    input.defaultButton = node ? node->defaultButton : false;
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

const Json* Dispatcher::cachedResult(const std::string& key) const {
    auto it = results.find(key);
    return it == results.end() ? nullptr : &it->second;
}

void Dispatcher::remember(const std::string& key, const Json& result) {
    results[key] = result;
    std::size_t before = resultOrder.size();
    resultOrder.push_back(key);
    if (before >= resultCap) {
        std::string oldest = std::move(resultOrder.front());
        resultOrder.pop_front();
        results.erase(oldest);
    }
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
    Step step{envelope, now(), ActionKind::unknown, Json::object(), Json::object()};
    if (const Json* cached = cachedResult(envelope.idempotencyKey)) {
        Json copy = *cached;
        copy["duplicate"] = true;
        return copy;
    }
    step.target["windowId"] = envelope.windowId;
    if (action.elementId) step.target["elementId"] = *action.elementId;
    step.before["observationVersion"] = envelope.observationVersion;

    // Runs the action once every gate has passed; the lease may change meanwhile
    // from the reader thread or the input watch, which the stop check sees.
    auto perform = [&](const Step& s, const Action& a, const RawNode* target,
                       const Observation& observation) -> Json {
        std::string leaseId = s.envelope.leaseId;
        ActContext context{observation, target,
                           [this, leaseId] { return lease_.shouldStop(leaseId); }};
        PerformOutcome outcome;
        try {
            outcome = desktop->perform(a, context);
        } catch (const HelperError& error) {
            std::optional<Json> after;
            if (error.status != ResultStatus::refused) after = afterState(s.envelope.windowId);
            return s.result(now(), error.status, std::nullopt, after, std::nullopt, error,
                            Json::object());
        } catch (const std::exception& error) {
            auto after = afterState(s.envelope.windowId);
            return s.result(now(), ResultStatus::uncertain, std::nullopt, after, std::nullopt,
                            HelperError(ErrorCode::internal, error.what(), ResultStatus::uncertain),
                            Json::object());
        } catch (...) {
            auto after = afterState(s.envelope.windowId);
            return s.result(
                now(), ResultStatus::uncertain, std::nullopt, after, std::nullopt,
                HelperError(ErrorCode::internal, "unexpected failure", ResultStatus::uncertain),
                Json::object());
        }
        // Who stopped the step is read at once, before the after-state read.
        bool person = lease_.interrupted();
        auto after = afterState(s.envelope.windowId);
        if (outcome.status == ResultStatus::interrupted) {
            HelperError error =
                person ? HelperError(ErrorCode::humanTakeover,
                                     "the person's input stopped the action part-way",
                                     ResultStatus::interrupted)
                       : HelperError(ErrorCode::leaseRequired,
                                     "the run was stopped part-way; the lease was released",
                                     ResultStatus::interrupted);
            return s.result(now(), ResultStatus::interrupted, outcome.method, after,
                            outcome.readback, error, outcome.details);
        }
        return s.result(now(), outcome.status, outcome.method, after, outcome.readback,
                        std::nullopt, outcome.details);
    };
    auto refuse = [&](const HelperError& error) {
        return step.result(now(), ResultStatus::refused, std::nullopt, std::nullopt, std::nullopt,
                           error, Json::object());
    };
    try {
        if (!(step.startedAt < envelope.expiresAt))
            return refuse(refusal(ErrorCode::expired,
                                  "the step expired at " + Wire::time(envelope.expiresAt)));
        auto heldId = lease_.leaseId();
        if (!heldId || *heldId != envelope.leaseId)
            return refuse(
                refusal(ErrorCode::leaseRequired, "the broker does not hold this input lease"));
        if (lease_.interrupted())
            return refuse(refusal(ErrorCode::humanTakeover,
                                  "the person took over; acquire a new lease and observe again"));
        if (desktop->isScreenLocked())
            return refuse(refusal(ErrorCode::screenLocked, "the screen is locked"));
        if (desktop->isSecureDesktop())
            return refuse(refusal(ErrorCode::secureDesktop, "a secure desktop owns input"));

        std::shared_ptr<const Observation> observation;
        try {
            auto [depth, nodes] = limitsFor(envelope.windowId);
            observation = observe(envelope.windowId, depth, nodes);
        } catch (const HelperError& error) {
            return step.result(now(), ResultStatus::refused, std::nullopt, std::nullopt,
                               std::nullopt, error, Json::object());
        } catch (const std::exception& error) {
            return refuse(refusal(ErrorCode::internal, error.what()));
        }
        const WindowInfo& window = observation->window();
        step.target["app"] = window.app.json();
        if (envelope.app && !window.app.matches(*envelope.app))
            return refuse(refusal(ErrorCode::targetMismatch,
                                  "the window no longer belongs to the expected app"));
        bool fallback = isFallback(action.type);
        if (envelope.observationEpoch() != observation->epoch() ||
            (fallback && envelope.observationVersion != observation->version()))
            return refuse(refusal(ErrorCode::staleObservation,
                                  "the window changed since the step was planned; observe again",
                                  {{"current", observation->version()}}));

        const RawNode* node = nullptr;
        if (action.elementId) {
            node = observation->byId(*action.elementId);
            if (node == nullptr)
                return refuse(refusal(ErrorCode::elementNotFound,
                                      "no element " + *action.elementId + " in the window"));
            step.target["role"] = node->role;
            if (!node->name.empty()) step.target["name"] = node->name;
            if (node->secure)
                return refuse(refusal(ErrorCode::secureField, "the target is a password field"));
        }
        if (fallback && observation->secureFocus())
            return refuse(refusal(ErrorCode::secureField, "a password field has the focus"));

        step.kind = classifier.classify(classifyInput(action, node, *observation));
        if (step.kind != ActionKind::internalDraft && !envelope.clearedKinds.contains(step.kind))
            return refuse(refusal(ErrorCode::commitNotCleared,
                                  "this " + std::string(wireName(step.kind)) +
                                      " action was not cleared for this step",
                                  {{"kind", wireName(step.kind)}}));
        if (fallback)
            if (auto reason = desktop->injectionRefusal(window))
                return refuse(refusal(ErrorCode::notInjectable,
                                      "input cannot be injected into this window",
                                      {{"reason", *reason}}));
        step.before["observationVersion"] = observation->version();

        Json result = perform(step, action, node, *observation);
        if (result["status"] != "refused") remember(envelope.idempotencyKey, result);
        return result;
    } catch (const std::exception& error) {
        // A gate that failed unexpectedly: nothing was performed.
        return refuse(refusal(ErrorCode::internal, error.what()));
    } catch (...) {
        return refuse(refusal(ErrorCode::internal, "unexpected failure"));
    }
}

}  // namespace quill
