// The tools, as a broker of the helper's protocol: the server starts the
// helper on the first call, holds the input lease, builds every envelope
// itself and keeps lease ids, idempotency keys and clearances away from the
// model. A step the helper refuses as commit_not_cleared becomes a question
// for the person (a PendingStep); only the person's "allow once" re-sends it,
// with that one kind cleared, after checking that what they were shown is
// still there. Knows nothing of MCP's messages or revisions: the server asks
// the person and hands the answer back to finish().
//
// Threads: calls may come from several threads at once. Guarded steps run one
// at a time (stepLock); shared state has its own lock (stateLock), never held
// while the helper is asked anything.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "mcp/consent_question.h"
#include "mcp/helper_link.h"
#include "mcp/tool_reply.h"

namespace quill::mcp {

struct ToolsOptions {
    std::vector<std::string> helperCommand;
    // Kinds the person cleared in advance by starting the server with them.
    std::vector<std::string> allowKinds;
    // Apps whose windows the agent must never touch (bundle ids, or
    // executable paths on Linux), such as the client's own.
    std::vector<std::string> block;
    // Also block the app of the process that started us: the client, whose
    // windows show the person's questions (its executable on Linux, the
    // running app whose bundle holds it on macOS).
    bool blockParent = true;
    std::string traceFile;
    std::chrono::seconds stepLifetime{60};
    // How long the person has to answer a question (--question-timeout).
    std::chrono::seconds questionLimit{600};
};

// A step held while the person is asked.
struct PendingStep {
    enum class Purpose { commit, openApp, resume };
    Purpose purpose = Purpose::commit;
    std::string tool;
    Json arguments;
    std::string kind;  // the commit kind asked about
    ConsentQuestion question;
    // What the person was shown (commit): the window's app and the element.
    std::string windowId;
    Json app;
    Json element;         // {id, role, name, commitKind}; null when the action names none
    Json limits;          // the observe arguments the window was read with
    bool closed = false;  // under DesktopTools::stateLock
    // When the question closes unanswered; set as it opens, then read-only.
    std::chrono::steady_clock::time_point expires;
};

struct ToolOutcome {
    std::optional<ToolReply> reply;    // the call is complete
    std::shared_ptr<PendingStep> ask;  // or: the person must answer this first
};

// The outermost app bundle holding `executable` ("/Applications/X.app"), or
// "" when it is in none.
std::string outermostBundle(const std::string& executable);

class DesktopTools {
  public:
    explicit DesktopTools(ToolsOptions options);
    ~DesktopTools();

    // `arguments` have passed the tool's input schema. `canAsk`: the client
    // can put a form to the person (elicitation).
    ToolOutcome call(const std::string& tool, const Json& arguments, bool canAsk);
    // The person's answer to the step's question.
    ToolReply finish(const std::shared_ptr<PendingStep>& step, PersonAnswer answer);
    // The question ended without an answer (cancelled, expired): nothing is cleared.
    void abandon(const std::shared_ptr<PendingStep>& step);
    // Ends the helper for good: later calls are answered without it.
    void shutdown();

  private:
    Json helper(const std::string& op, const Json& args, std::chrono::milliseconds limit);
    // The running helper, started first when it is not running.
    std::shared_ptr<HelperLink> started();
    // The same, with the lease held: a question gives it up until the next step.
    std::shared_ptr<HelperLink> startedWithLease();
    void acquireLease(HelperLink& helperLink);
    // The block list's entry for the client that started us, when it can be told.
    std::optional<Json> parentIdentity(HelperLink& helperLink, const std::string& platform);
    void releaseLease(HelperLink& helperLink);
    bool closeQuestion(const std::shared_ptr<PendingStep>& step);
    // Counts the question as open until it closes or expires.
    void noteOpen(const std::shared_ptr<PendingStep>& step);
    void holdLeaseAgain();
    void noteTakeover(const Json& result);
    Json envelope(const std::string& windowId, const std::string& observationVersion,
                  const std::vector<std::string>& cleared, const Json& app);
    std::vector<std::string> clearedWith(const std::string& kind) const;

    // `canAsk`: as for call(); the status says what it means for commits.
    ToolReply status(bool canAsk);
    ToolReply listApps();
    ToolReply listWindows(const Json& arguments);
    ToolReply observe(const Json& arguments);
    ToolReply screenshot(const Json& arguments);
    ToolOutcome act(const Json& arguments, bool canAsk);
    // A commit the helper refused as not cleared becomes a question for the person.
    ToolOutcome askToClear(HelperLink& helperLink, const Json& arguments, const Json& refusal,
                           const std::string& kind);
    std::shared_ptr<PendingStep> commitStep(const Json& arguments, const std::string& kind);
    // Gives up the lease while the person is asked.
    ToolOutcome openQuestion(HelperLink& helperLink, const std::shared_ptr<PendingStep>& step);
    ToolOutcome openApp(const Json& arguments, bool canAsk);
    ToolOutcome resume(bool canAsk);
    ToolReply finishCommit(HelperLink& helperLink, PendingStep& step);
    ToolReply finishOpenApp(HelperLink& helperLink, PendingStep& step);
    std::optional<ToolReply> refusedBeforeStep();
    // With stateLock held: the refusal while a question is open, saying how long it may stay so.
    std::optional<ToolReply> questionOpenRefusal() const;

    ToolsOptions options;
    std::mutex startLock;              // held while the helper is started; one starter at a time
    std::mutex stepLock;               // one guarded step (act, open_app, resume, finish) at a time
    std::shared_ptr<HelperLink> link;  // replaced under startLock; users keep a copy
    bool closing = false;              // under startLock: shut down, never to start again

    std::mutex stateLock;  // guards the members below; every calling thread and the link's reader
    std::string helperOs;
    std::string runId;
    std::string leaseId;
    bool leaseHeld = false;
    bool takenOver = false;  // the person took over; steps wait for resume
    std::vector<std::shared_ptr<PendingStep>> openSteps;  // questions not closed yet
    long long stepCount = 0;
    std::map<std::string, Json> observeLimits;  // windowId -> the model's last observe arguments
};

}  // namespace quill::mcp
