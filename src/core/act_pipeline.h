// The act pipeline: one step of act, from its envelope to its one result. A
// fixed list of gates runs first; the first that objects answers, and nothing
// has happened yet, so its answer is a refusal. Then the desktop performs the
// action with a stop check, the window is read again for the after-state, and
// the result is remembered under the step's idempotency key.
//
// A pipeline lives for one step on the request queue. It holds the
// dispatcher's state by reference and is the only user of it meanwhile,
// except the lease, which guards itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/change_waiter.h"
#include "core/classifier.h"
#include "core/desktop/clock.h"
#include "core/desktop/desktop.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "core/envelope.h"
#include "core/issued_versions.h"
#include "core/lease.h"
#include "core/result_cache.h"

namespace quill {

class ActPipeline {
  public:
    // What a step uses of the dispatcher that runs it.
    struct Services {
        Desktop& desktop;
        const CommitClassifier& classifier;
        Lease& lease;
        ResultCache& results;
        // What the broker was handed: the after-state is noted here, and a
        // plan must name a version found here.
        IssuedVersions& issued;
        std::function<TimePoint()> now;
        // Reads the window at the limits its last observe used; throws
        // HelperError as an observe would. Its version is not handed out.
        std::function<std::shared_ptr<const Observation>(const std::string& windowId)> readWindow;
        // When the step asked to settle: reads the after-state once the
        // window stops changing, or at the step's limit.
        std::function<ChangeWaiter::Settled(const std::string& windowId)> settleWindow = nullptr;
    };

    ActPipeline(Services services, const WorkEnvelope& envelope, const Action& action);

    // Never throws: refusals and failures are results.
    Json run();

  private:
    using Gate = std::optional<HelperError> (ActPipeline::*)();

    // The gates, in the order they run.
    std::optional<HelperError> checkStepMayRun();
    std::optional<HelperError> readTheWindow();
    std::optional<HelperError> checkApp();
    std::optional<HelperError> checkObservationIsCurrent();
    std::optional<HelperError> findTarget();
    std::optional<HelperError> checkFocusIsNotSecure();
    std::optional<HelperError> checkKindIsCleared();
    std::optional<HelperError> checkInjectable();
    // The window read again, last: it must show what the gates judged.
    std::optional<HelperError> checkWindowIsUnchanged();
    // Whether an input of this step may press a control it did not name.
    std::optional<HelperError> pressRefusal(const std::string& role, const std::string& name) const;
    // The first gate's objection, or nothing when every gate passed.
    std::optional<HelperError> firstRefusal();

    // Performs the action; the step may have acted once this is called.
    Json performAndReport();
    std::optional<Json> afterState();
    Json result(TimePoint finishedAt, ResultStatus status, const std::optional<std::string>& method,
                const std::optional<Json>& after, const std::optional<Json>& readback,
                const std::optional<HelperError>& error, const Json& details) const;

    Services services;
    const WorkEnvelope& envelope;
    const Action& action;
    const bool fallback;
    TimePoint startedAt;
    ActionKind kind = ActionKind::unknown;
    Json target = Json::object();
    Json before = Json::object();
    std::shared_ptr<const Observation> observation;
    const RawNode* node = nullptr;
};

}  // namespace quill
