// The simulated desktop's permissions and session: accessibility, screen
// recording, input monitoring and posting events, granted as the scene says (or on request),
// the session's dictionary with the screen lock, secure input, and the
// distributed observers a lock or an unlock calls.
//
// Threads: any thread may call in; each answer is read under the world's
// lock. The observers' blocks are called by the changes, without it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "mac/mac_services.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimPermissions {
  public:
    explicit SimPermissions(SimState& state);
    SimPermissions(const SimPermissions&) = delete;
    SimPermissions& operator=(const SimPermissions&) = delete;

    // Whether the scene grants a permission ("accessibility",
    // "screen_recording", "input_monitoring", "post_events"): the preflight
    // calls and AXIsProcessTrusted.
    bool granted(const std::string& permission);
    // The same after asking, which grants it when the scene says a request
    // does: the request calls and a prompting AXIsProcessTrustedWithOptions.
    bool request(const std::string& permission);
    std::optional<Value> CGSessionCopyCurrentDictionary();
    bool IsSecureEventInputEnabled();
    ObserverToken addDistributedObserver(const std::string& name, std::function<void()> block);

  private:
    SimState& state;
};

}  // namespace quill::sim
