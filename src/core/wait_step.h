// The wait operation: reads a window (or lists windows) until its condition
// holds or its time is up. A wait is a read: it needs no lease and changes
// nothing. It runs on the request queue like every request, since a desktop
// serves one call at a time; so it ends at once when the broker releases the
// lease it held when the wait began (the reader thread wakes it), and a
// broker that holds none bounds it by its timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/change_waiter.h"
#include "core/classifier.h"
#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "core/desktop/records.h"
#include "core/issued_versions.h"
#include "core/request.h"

namespace quill {

class WaitStep {
  public:
    // What a wait uses of the dispatcher that runs it.
    struct Services {
        ChangeWaiter& waiter;
        const CommitClassifier& classifier;
        // The versions answered are noted here: a broker may plan on them.
        IssuedVersions& issued;
        // Reads the window at the wait's limits; throws as observe does.
        std::function<std::shared_ptr<const Observation>(const std::string& windowId)> read;
        std::function<std::vector<WindowInfo>(std::optional<std::int32_t> pid)> windows;
        std::function<Json(const WindowInfo&)> windowJSON;
        // True once the broker released the lease it held when the wait began.
        std::function<bool()> released;
    };

    WaitStep(Services services, const WaitArgs& args);

    // {"met", "waitedMs", ...}; errors other than a closed window pass through.
    Json run();

  private:
    // The answer when the condition holds now, or nothing.
    std::optional<Json> check();
    std::optional<Json> checkWindow();
    Json answer(bool met, Json fields);

    Services services;
    const WaitArgs& args;
    SteadyPoint start;
};

}  // namespace quill
