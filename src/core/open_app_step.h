// The open_app step: the same first gates as act, then the terminal and
// block-list refusals and the run_job clearance, then the desktop's open and
// a check of what answered. Like act it never throws, and a finished result
// is remembered under its idempotency key.
//
// A step lives for one request on the request queue and holds the
// dispatcher's state by reference meanwhile; the lease guards itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/block_list.h"
#include "core/desktop/clock.h"
#include "core/desktop/desktop.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/envelope.h"
#include "core/lease.h"
#include "core/result_cache.h"

namespace quill {

class OpenAppStep {
  public:
    // What a step uses of the dispatcher that runs it.
    struct Services {
        Desktop& desktop;
        Lease& lease;
        ResultCache& results;
        const BlockList& blockList;
        std::function<TimePoint()> now;
        std::function<bool(const AppIdentity&)> isTerminal;
        std::function<Json(const WindowInfo&)> windowJSON;
    };

    OpenAppStep(Services services, const OpenAppRequest& request);

    // Never throws: refusals and failures are results.
    Json run();

  private:
    // The refusal of the first gate that objects, or nothing.
    std::optional<HelperError> firstRefusal();
    // Opens the app; the step may have acted once this is called.
    Json openAndCheck(ResultStatus& status);
    Json result(ResultStatus status, const std::optional<OpenedApp>& opened,
                const std::optional<HelperError>& error) const;

    Services services;
    const OpenAppRequest& request;
    // The platform is this desktop's: a block entry of another platform
    // never names an app it can open.
    std::string platform;
    TimePoint startedAt;
    AppIdentity app;
};

}  // namespace quill
