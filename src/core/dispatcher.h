// The Dispatcher turns one request line into one answer object. It owns all
// state that outlives a request: the lease, the block list, the result cache,
// the per-window observation limits and the site filter. It reaches the
// platform only through Desktop and judges commits only through the
// classifier.
//
// Threads: handle() and everything it calls run on the serial request queue;
// preempt() runs on the reader thread and touches only the lease; the watch
// callbacks arrive on the desktop's threads and touch only the lease and the
// site filter, each under its own lock, and read the clock to stamp their
// events, so the clock given must be safe to call from any thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_list.h"
#include "core/change_waiter.h"
#include "core/classifier.h"
#include "core/desktop/desktop.h"
#include "core/desktop/json.h"
#include "core/envelope.h"
#include "core/issued_versions.h"
#include "core/lease.h"
#include "core/request.h"
#include "core/result_cache.h"
#include "core/site_change_filter.h"
#include "core/wire.h"

namespace quill {

class Observation;

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
  public:
    using Now = std::function<TimePoint()>;
    using Emit = std::function<void(const Json&)>;

    // Shared, so the watch callbacks can hold it weakly.
    // `waits`: the clock that settle and wait pause on (the real one when null).
    static std::shared_ptr<Dispatcher> create(std::shared_ptr<Desktop> desktop,
                                              const CommitClassifier& classifier, Now now,
                                              Emit emit,
                                              std::shared_ptr<WaitClock> waits = nullptr);

    // Reader thread: acts on a lease release at once; ignores everything else.
    void preempt(std::string_view line);
    // Request queue: always answers.
    Json handle(std::string_view line);
    // The same answer as one encoded line; an observation is written into
    // it directly, without a JSON value in between.
    std::string handleLine(std::string_view line);
    Json run(const Request& request);

    bool shuttingDown() const { return shuttingDown_; }
    Json windowJSON(const WindowInfo& window) const;
    bool isTerminal(const AppIdentity& app) const;
    bool isBlocked(const AppIdentity& app) const;

    // The classifier input of an act step (see actInput).
    static ClassifyInput classifyInput(const Action& action, const RawNode* node,
                                       const Observation& observation);

    // The operations, each the handler of its row in the operations table.
    Json helloResult() const;
    Json permissions();
    Json displays();
    Json classify(const ClassifyArgs& args);
    Json configure(const ConfigureArgs& args);
    Json lease(const LeaseArgs& args);
    Json status();
    // Never throws: refusals and failures are results.
    Json act(const ActRequest& request);
    Json shutdown();
    Json observeOp(const ObserveArgs& args);
    Json screenshot(const ScreenshotArgs& args);
    Json requestPermission(const RequestPermissionArgs& args);
    Json listApps();
    Json listWindows(const ListWindowsArgs& args);
    // Never throws, like act.
    Json openApp(const OpenAppRequest& request);
    Json siteWatch(const SiteWatchArgs& args);
    Json find(const FindArgs& args);
    Json wait(const WaitArgs& args);

    // The shared observation step of observe and screenshot, whose version
    // the broker is handed and may plan on.
    std::shared_ptr<const Observation> observe(const std::string& windowId, int maxDepth,
                                               int maxNodes);
    const ResultCache& resultCache() const { return results; }

  private:
    Dispatcher(std::shared_ptr<Desktop> desktop, const CommitClassifier& classifier, Now now,
               Emit emit, std::shared_ptr<WaitClock> waits);

    // Parses a request line and notes it in the log.
    ParseOutcome parse(std::string_view line) const;
    // The observe step with its settle; notes the version and the limits.
    ChangeWaiter::Settled observeAndRemember(const ObserveArgs& args);
    // A stop check for waits: true once the lease held now is released or replaced.
    std::function<bool()> releasedSinceNow() const;
    void onHumanInput(const std::string& source);
    // Reads the window as observe does, without handing its version out:
    // act's own readings are not plans.
    std::shared_ptr<const Observation> read(const std::string& windowId, int maxDepth,
                                            int maxNodes);
    std::pair<int, int> limitsFor(const std::string& windowId) const;

    std::shared_ptr<Desktop> desktop;
    const CommitClassifier& classifier;
    Lease lease_;
    bool shuttingDown_ = false;
    Emit emit;
    Now now;
    // How open_app's ids look on this desktop's platform.
    AppIdForm appIds;
    BlockList blockList;
    ResultCache results;
    IssuedVersions issued;
    std::map<std::string, std::pair<int, int>> observeLimits;
    std::mutex siteLock;  // guards siteFilter; taken on the request queue and the site watch
    SiteChangeFilter siteFilter;
    // Settle and wait pause here; preempt wakes it.
    ChangeWaiter waiter;
};

}  // namespace quill
