#include "mcp/desktop_tools.h"

#include <unistd.h>
#ifdef __APPLE__
#include <libproc.h>
#endif

#include <algorithm>
#include <ctime>

#include "mcp/mcp_log.h"
#include "mcp/random_hex.h"
#include "mcp/result_text.h"
#include "mcp/tool_log.h"
#include "mcp/tool_reply.h"

namespace quill::mcp {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds quickLimit{30000};
// type_text of 10,000 characters and an app launch's waits fit in this.
constexpr milliseconds stepLimit{120000};

std::string isoTimeAfter(std::chrono::seconds delay) {
    auto when = std::chrono::system_clock::now() + delay;
    auto ms = std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// A pointer into `node`, which must outlive it.
const Json* findElement(const Json& node, const std::string& id) {
    if (node.value("id", std::string()) == id) return &node;
    auto children = node.find("children");
    if (children == node.end() || !children->is_array()) return nullptr;
    for (const auto& child : *children)
        if (const Json* found = findElement(child, id)) return found;
    return nullptr;
}

Json elementIdentity(const Json& element) {
    Json identity{{"id", element.value("id", std::string())},
                  {"role", element.value("role", std::string())},
                  {"name", element.value("name", std::string())}};
    if (element.contains("commitKind")) identity["commitKind"] = element["commitKind"];
    return identity;
}

bool isRefusal(const Json& result, const char* code) {
    return result.value("status", std::string()) == "refused" &&
           result.value("error", Json::object()).value("code", std::string()) == code;
}

// The reply to an act that the helper answered without a question.
ToolReply actReply(const Json& result) {
    std::string text = stepText(result);
    if (result.value("error", Json::object()).value("code", std::string()) == "human_takeover")
        text += std::string("\n") + takenOverText;
    return toolReply(text, result.value("status", std::string()) != "executed", stepView(result));
}

// Notes the window's app and the element the action names, as the person
// will be shown them; a reply when that element is gone.
std::optional<ToolReply> recordWhatIsShown(PendingStep& step, const Json& action,
                                           const Json& observation) {
    step.app = observation.value("app", Json::object());
    step.element = nullptr;
    if (action.contains("elementId")) {
        const Json* element = findElement(observation["root"], action["elementId"]);
        if (!element) return toolReply(changedText("the element is gone"), true);
        step.element = elementIdentity(*element);
    }
    return std::nullopt;
}

// The executable of the process that started this one.
std::string parentExecutable() {
#ifdef __APPLE__
    char path[PROC_PIDPATHINFO_MAXSIZE];
    int n = proc_pidpath(getppid(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
#else
    char path[4096];
    std::string link = "/proc/" + std::to_string(getppid()) + "/exe";
    ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted))
        exe.resize(exe.size() - deleted.size());
    return exe;
#endif
}

}  // namespace

std::string outermostBundle(const std::string& executable) {
    // A client's helper processes live in bundles inside its own
    // (Contents/Frameworks/X Helper.app), but its windows belong to the
    // outermost app: that is the one to block.
    std::size_t from = 0;
    while ((from = executable.find(".app/", from)) != std::string::npos) {
        std::size_t end = from + 4;
        std::size_t start = executable.rfind('/', from);
        if (start != std::string::npos && start + 1 < from) return executable.substr(0, end);
        from = end;
    }
    return "";
}

namespace {}  // namespace

DesktopTools::DesktopTools(ToolsOptions options_)
    : options(std::move(options_)), runId("mcp-" + randomHex(4)) {}

DesktopTools::~DesktopTools() {
    shutdown();
}

void DesktopTools::shutdown() {
    std::lock_guard guard(startLock);
    closing = true;
    if (link) link->stop(milliseconds(3000));
}

Json DesktopTools::helper(const std::string& op, const Json& args, milliseconds limit) {
    return started()->request(op, args, limit);
}

std::shared_ptr<HelperLink> DesktopTools::started() {
    std::lock_guard guard(startLock);
    if (closing) throw LinkError("the server is ending");
    if (link && link->running()) return link;
    if (link) log("the helper has ended; starting it again");
    link.reset();
    HelperLink::Options linkOptions{options.helperCommand, options.traceFile};
    auto fresh = std::make_shared<HelperLink>(linkOptions, [this](const Json& event) {
        if (event.value("event", std::string()) != "human_input") return;
        const std::string interrupted =
            event.value("data", Json::object()).value("leaseId", std::string());
        std::lock_guard state(stateLock);
        if (interrupted == leaseId) {
            takenOver = true;
            logAtLevel(LogLevel::normal, "the person took over the keyboard and mouse");
        }
    });
    Json ready = fresh->start();
    const std::string os = ready.value("helper", Json::object()).value("os", std::string());
    // The block list: the person's --block entries, and the client itself
    // where we can tell it, so the agent cannot press the person's answers.
    Json blocked = Json::array();
    const std::string platform = os == "linux" ? "linux" : "macos";
    for (const auto& id : options.block) {
        if (platform == "linux" && id.starts_with("/"))
            blocked.push_back(Json{{"platform", "linux"}, {"exePath", id}});
        else
            blocked.push_back(Json{{"platform", platform}, {"bundleId", id}});
    }
    if (options.blockParent) {
        if (auto client = parentIdentity(*fresh, platform)) blocked.push_back(*client);
    }
    if (!blocked.empty()) {
        Json answer = fresh->request("configure", Json{{"blockedApps", blocked}}, quickLimit);
        if (!answer.value("ok", false))
            log("the block list was refused: " + answer.value("error", Json::object()).dump());
    }
    {
        std::lock_guard state(stateLock);
        helperOs = os;
        leaseHeld = false;
    }
    acquireLease(*fresh);
    link = fresh;
    return link;
}

std::optional<Json> DesktopTools::parentIdentity(HelperLink& helperLink,
                                                 const std::string& platform) {
    const std::string parent = parentExecutable();
    if (parent.empty()) return std::nullopt;
    if (platform == "linux") return Json{{"platform", "linux"}, {"exePath", parent}};
    // On macOS an app is known by its bundle id: the running app whose
    // bundle holds the executable that started us.
    const std::string bundle = outermostBundle(parent);
    if (bundle.empty()) {
        logAtLevel(LogLevel::verbose, "the program that started the server is in no app bundle");
        return std::nullopt;
    }
    Json answer = helperLink.request("list_apps", nullptr, quickLimit);
    for (const auto& app : answer.value("result", Json::object()).value("apps", Json::array())) {
        const Json identity = app.value("app", Json::object());
        if (identity.value("path", std::string()) == bundle && identity.contains("bundleId"))
            return Json{{"platform", "macos"}, {"bundleId", identity["bundleId"]}};
    }
    log("the app that started the server (" + logSafe(bundle, 200) +
        ") is not among the running apps; it is not blocked");
    return std::nullopt;
}

std::shared_ptr<HelperLink> DesktopTools::startedWithLease() {
    auto helperLink = started();
    bool held;
    {
        std::lock_guard guard(stateLock);
        held = leaseHeld;
    }
    if (!held) acquireLease(*helperLink);
    return helperLink;
}

void DesktopTools::acquireLease(HelperLink& helperLink) {
    std::string fresh = "lease-" + randomHex(8);
    Json answer =
        helperLink.request("lease", Json{{"op", "acquire"}, {"leaseId", fresh}}, quickLimit);
    if (!answer.value("ok", false)) throw LinkError("the helper refused the lease");
    std::lock_guard guard(stateLock);
    leaseId = fresh;
    leaseHeld = true;
}

void DesktopTools::releaseLease(HelperLink& helperLink) {
    std::string held;
    {
        std::lock_guard guard(stateLock);
        if (!leaseHeld) return;
        held = leaseId;
        leaseHeld = false;
    }
    helperLink.request("lease", Json{{"op", "release"}, {"leaseId", held}}, quickLimit);
}

Json DesktopTools::envelope(const std::string& windowId, const std::string& observationVersion,
                            const std::vector<std::string>& cleared, const Json& app) {
    std::lock_guard guard(stateLock);
    const std::string stepId = "s" + std::to_string(++stepCount);
    Json fields{{"runId", runId},
                {"stepId", stepId},
                {"idempotencyKey", runId + "/" + stepId},
                {"leaseId", leaseId},
                {"expiresAt", isoTimeAfter(options.stepLifetime)},
                {"clearedKinds", cleared}};
    if (!windowId.empty()) fields["windowId"] = windowId;
    if (!observationVersion.empty()) fields["observationVersion"] = observationVersion;
    if (!app.is_null()) fields["app"] = app;
    return fields;
}

std::vector<std::string> DesktopTools::clearedWith(const std::string& kind) const {
    std::vector<std::string> cleared = options.allowKinds;
    if (!kind.empty() && std::find(cleared.begin(), cleared.end(), kind) == cleared.end())
        cleared.push_back(kind);
    return cleared;
}

void DesktopTools::noteTakeover(const Json& result) {
    if (result.value("error", Json::object()).value("code", std::string()) != "human_takeover")
        return;
    std::lock_guard guard(stateLock);
    takenOver = true;
}

bool DesktopTools::closeQuestion(const std::shared_ptr<PendingStep>& step) {
    std::lock_guard guard(stateLock);
    if (step->closed) return false;
    step->closed = true;
    std::erase(openSteps, step);
    return true;
}

void DesktopTools::noteOpen(const std::shared_ptr<PendingStep>& step) {
    std::lock_guard guard(stateLock);
    step->expires = std::chrono::steady_clock::now() + options.questionLimit;
    openSteps.push_back(step);
}

std::optional<ToolReply> DesktopTools::questionOpenRefusal() const {
    if (openSteps.empty()) return std::nullopt;
    auto last = std::chrono::steady_clock::time_point::min();
    for (const auto& step : openSteps) last = std::max(last, step->expires);
    return toolReply(questionOpenText(std::chrono::duration_cast<std::chrono::seconds>(
                         last - std::chrono::steady_clock::now())),
                     true);
}

std::optional<ToolReply> DesktopTools::refusedBeforeStep() {
    std::lock_guard guard(stateLock);
    if (auto refused = questionOpenRefusal()) return refused;
    if (takenOver) return toolReply(takenOverText, true);
    return std::nullopt;
}

ToolOutcome DesktopTools::call(const std::string& tool, const Json& arguments, bool canAsk) {
    try {
        if (tool == "desktop_status") return {status(canAsk), nullptr};
        if (tool == "list_apps") return {listApps(), nullptr};
        if (tool == "list_windows") return {listWindows(arguments), nullptr};
        if (tool == "observe") return {observe(arguments), nullptr};
        if (tool == "screenshot") return {screenshot(arguments), nullptr};
        if (tool == "act") return act(arguments, canAsk);
        if (tool == "open_app") return openApp(arguments, canAsk);
        if (tool == "resume") return resume(canAsk);
        return {toolReply("no tool named " + tool, true), nullptr};
    } catch (const LinkError& error) {
        return {
            toolReply(std::string("the desktop helper is not available: ") + error.what(), true),
            nullptr};
    }
}

ToolReply DesktopTools::status(bool canAsk) {
    Json hello = helper("hello", Json{{"protocol", 1}}, quickLimit);
    Json state = helper("status", nullptr, quickLimit);
    if (!hello.value("ok", false)) return helperFailure(hello);
    if (!state.value("ok", false)) return helperFailure(state);
    const Json& h = hello["result"];
    const Json& s = state["result"];
    Json view{{"helper", h.value("helper", Json::object())},
              {"capabilities", h.value("capabilities", Json::array())},
              {"permissions", h.value("permissions", Json::object())},
              {"screenLocked", s.value("screenLocked", false)},
              {"secureDesktop", s.value("secureDesktop", false)},
              {"allowedKinds", options.allowKinds},
              {"canAskPerson", canAsk},
              // What becomes of a commit of a kind not cleared in advance.
              {"unclearedCommits", canAsk ? "asked" : "refused"}};
    {
        std::lock_guard guard(stateLock);
        view["agentHasControl"] = leaseHeld && !takenOver && !s.value("humanInterrupted", false);
        view["personTookOver"] = takenOver;
        view["questionOpen"] = !openSteps.empty();
    }
    const Json helperInfo = view["helper"];
    std::string text =
        "helper " + helperInfo.value("version", std::string()) + " on " +
        helperInfo.value("os", std::string()) + " " + helperInfo.value("osVersion", std::string()) +
        "\npermissions ready: " + (view["permissions"].value("ready", false) ? "yes" : "no");
    for (const auto& item : view["permissions"].value("items", Json::array()))
        if (item.value("state", std::string()) != "granted")
            text += "\nmissing: " + item.value("name", std::string()) +
                    (item.contains("detail") ? " (" + item.value("detail", std::string()) + ")"
                                             : std::string());
    text += std::string("\nagent has the keyboard and mouse: ") +
            (view["agentHasControl"].get<bool>() ? "yes" : "no");
    if (view["personTookOver"].get<bool>())
        text += "\nthe person took over: call resume to ask for them back";
    if (view["screenLocked"].get<bool>()) text += "\nthe screen is locked";
    if (!options.allowKinds.empty()) {
        text += "\nkinds the person cleared in advance:";
        for (const auto& kind : options.allowKinds) text += " " + kind;
    }
    std::string asking = canAsk ? "yes: a step that would commit asks them first"
                                : "no (it does not support elicitation forms): commits are refused";
    if (!options.allowKinds.empty())
        asking += ", except those of the kinds cleared in advance";
    else if (!canAsk)
        asking +=
            "; the person may clear kinds in advance by starting the server with "
            "--allow-kinds";
    text += "\nthis client can ask the person to clear commits: " + asking;
    return toolReply(text, false, std::move(view));
}

ToolReply DesktopTools::listApps() {
    Json answer = helper("list_apps", nullptr, quickLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    return toolReply(appsText(answer["result"]), false, answer["result"]);
}

ToolReply DesktopTools::listWindows(const Json& arguments) {
    Json args = Json::object();
    if (arguments.contains("pid")) args["pid"] = arguments["pid"];
    Json answer = helper("list_windows", args, quickLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    return toolReply(windowsText(answer["result"]), false, answer["result"]);
}

ToolReply DesktopTools::observe(const Json& arguments) {
    Json answer = helper("observe", arguments, quickLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    {
        std::lock_guard guard(stateLock);
        Json limits = arguments;
        limits.erase("windowId");
        observeLimits[arguments["windowId"].get<std::string>()] = limits;
    }
    return toolReply(observationText(answer["result"]), false, answer["result"]);
}

ToolReply DesktopTools::screenshot(const Json& arguments) {
    Json answer = helper("screenshot", arguments, quickLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    Json shot = answer["result"];
    Json facts{{"windowId", shot["windowId"]},
               {"observationVersion", shot["observationVersion"]},
               {"width", shot["width"]},
               {"height", shot["height"]},
               {"scale", shot["scale"]}};
    std::string text = shot.value("windowId", std::string()) + " at observationVersion " +
                       shot.value("observationVersion", std::string()) + ", " +
                       std::to_string(shot.value("width", 0)) + "x" +
                       std::to_string(shot.value("height", 0)) + " pixels";
    Json result{
        {"content",
         Json::array({Json{{"type", "image"}, {"data", shot["png"]}, {"mimeType", "image/png"}},
                      textContent(text)})},
        {"structuredContent", facts}};
    return {std::move(result)};
}

ToolOutcome DesktopTools::act(const Json& arguments, bool canAsk) {
    if (auto refused = refusedBeforeStep()) return {refused, nullptr};
    std::lock_guard steps(stepLock);
    if (auto refused = refusedBeforeStep()) return {refused, nullptr};
    auto helperLink = startedWithLease();
    const std::string windowId = arguments["windowId"];
    Json answer = helperLink->request(
        "act",
        Json{{"envelope",
              envelope(windowId, arguments["observationVersion"], options.allowKinds, nullptr)},
             {"action", arguments["action"]}},
        stepLimit);
    if (!answer.value("ok", false)) return {helperFailure(answer), nullptr};
    Json result = answer["result"];
    logAtLevel(LogLevel::normal, ToolLog::step("act", arguments, result));
    noteTakeover(result);
    if (!isRefusal(result, "commit_not_cleared")) return {actReply(result), nullptr};
    const std::string kind =
        result["error"].value("details", Json::object()).value("kind", std::string("unknown"));
    if (!canAsk) {
        logAtLevel(LogLevel::normal, ToolLog::cannotAsk("act", result, kind));
        return {toolReply(cannotAskText(kind), true, stepView(result)), nullptr};
    }
    return askToClear(*helperLink, arguments, result, kind);
}

ToolOutcome DesktopTools::askToClear(HelperLink& helperLink, const Json& arguments,
                                     const Json& refusal, const std::string& kind) {
    // What the person will be shown, read now so it can be checked after.
    auto step = commitStep(arguments, kind);
    Json observeArgs = step->limits;
    observeArgs["windowId"] = step->windowId;
    Json seen = helperLink.request("observe", observeArgs, quickLimit);
    if (!seen.value("ok", false)) return {helperFailure(seen), nullptr};
    const Json& observation = seen["result"];
    if (auto gone = recordWhatIsShown(*step, arguments["action"], observation))
        return {gone, nullptr};
    Json target = refusal.value("target", Json::object());
    target["app"] = step->app;
    step->question = commitQuestion(arguments["action"], target,
                                    observation["root"].value("name", std::string()), kind);
    return openQuestion(helperLink, step);
}

std::shared_ptr<PendingStep> DesktopTools::commitStep(const Json& arguments,
                                                      const std::string& kind) {
    auto step = std::make_shared<PendingStep>();
    step->purpose = PendingStep::Purpose::commit;
    step->tool = "act";
    step->arguments = arguments;
    step->kind = kind;
    step->windowId = arguments["windowId"].get<std::string>();
    std::lock_guard guard(stateLock);
    auto limits = observeLimits.find(step->windowId);
    step->limits = limits != observeLimits.end() ? limits->second : Json::object();
    return step;
}

ToolOutcome DesktopTools::openQuestion(HelperLink& helperLink,
                                       const std::shared_ptr<PendingStep>& step) {
    // The person answers in their own client: with the lease held, their
    // clicks there would count as taking over.
    releaseLease(helperLink);
    noteOpen(step);
    return {std::nullopt, step};
}

ToolOutcome DesktopTools::openApp(const Json& arguments, bool canAsk) {
    if (auto refused = refusedBeforeStep()) return {refused, nullptr};
    std::lock_guard steps(stepLock);
    if (auto refused = refusedBeforeStep()) return {refused, nullptr};
    auto helperLink = startedWithLease();
    Json answer =
        helperLink->request("open_app",
                            Json{{"bundleId", arguments["bundleId"]},
                                 {"envelope", envelope("", "", options.allowKinds, nullptr)}},
                            stepLimit);
    if (!answer.value("ok", false)) return {helperFailure(answer), nullptr};
    Json result = answer["result"];
    logAtLevel(LogLevel::normal, ToolLog::step("open_app", arguments, result));
    noteTakeover(result);
    if (!isRefusal(result, "commit_not_cleared"))
        return {toolReply(stepText(result), result.value("status", std::string()) != "executed",
                          stepView(result)),
                nullptr};
    if (!canAsk) {
        logAtLevel(LogLevel::normal, ToolLog::cannotAsk("open_app", result, "run_job"));
        return {toolReply(cannotAskText("run_job"), true, stepView(result)), nullptr};
    }
    auto step = std::make_shared<PendingStep>();
    step->purpose = PendingStep::Purpose::openApp;
    step->tool = "open_app";
    step->arguments = arguments;
    step->kind = "run_job";
    step->question = openAppQuestion(arguments["bundleId"].get<std::string>());
    return openQuestion(*helperLink, step);
}

ToolOutcome DesktopTools::resume(bool canAsk) {
    std::unique_lock guard(stateLock);
    if (auto refused = questionOpenRefusal()) return {refused, nullptr};
    if (!takenOver)
        return {toolReply(
                    "The agent already holds the keyboard and mouse; there is nothing to resume."),
                nullptr};
    if (!canAsk) {
        logAtLevel(LogLevel::normal,
                   "resume was refused: this client cannot ask the person (no elicitation)");
        return {toolReply("Only the person can give the keyboard and mouse back, but this client "
                          "cannot ask them (it does not support elicitation forms). Steps stay "
                          "refused until the server is started again.",
                          true),
                nullptr};
    }
    auto step = std::make_shared<PendingStep>();
    step->purpose = PendingStep::Purpose::resume;
    step->tool = "resume";
    step->arguments = Json::object();
    step->question = resumeQuestion();
    guard.unlock();
    noteOpen(step);
    return {std::nullopt, step};
}

void DesktopTools::abandon(const std::shared_ptr<PendingStep>& step) {
    if (!closeQuestion(step)) return;
    log("a question to the person was abandoned; nothing was cleared");
    holdLeaseAgain();
}

void DesktopTools::holdLeaseAgain() {
    // As before the question, so that the model's next observation is not
    // made stale by a lease taken only when it acts.
    try {
        std::lock_guard steps(stepLock);
        bool held;
        {
            std::lock_guard guard(stateLock);
            held = leaseHeld;
        }
        if (!held) acquireLease(*started());
    } catch (const LinkError&) {
        // The next step starts the helper again.
    }
}

ToolReply DesktopTools::finish(const std::shared_ptr<PendingStep>& step, PersonAnswer answer) {
    if (answer != PersonAnswer::allowed) {
        if (closeQuestion(step))
            logAtLevel(LogLevel::normal, "the person did not allow a " +
                                             (step->kind.empty() ? step->tool : step->kind) +
                                             " step");
        holdLeaseAgain();
        return toolReply(notAllowedText(answer), true);
    }
    std::lock_guard steps(stepLock);
    if (!closeQuestion(step)) return toolReply(notAllowedText(PersonAnswer::unanswered), true);
    try {
        auto helperLink = started();
        if (step->purpose == PendingStep::Purpose::resume) {
            acquireLease(*helperLink);
            {
                std::lock_guard guard(stateLock);
                takenOver = false;
            }
            logAtLevel(LogLevel::normal, "the person gave the keyboard and mouse back");
            return toolReply(
                "The person gave the keyboard and mouse back. Observe again before the "
                "next step: earlier observations are out of date.");
        }
        acquireLease(*helperLink);
        return step->purpose == PendingStep::Purpose::commit ? finishCommit(*helperLink, *step)
                                                             : finishOpenApp(*helperLink, *step);
    } catch (const LinkError& error) {
        return toolReply(std::string("the desktop helper is not available: ") + error.what() +
                             ". Nothing was done.",
                         true);
    }
}

ToolReply DesktopTools::finishCommit(HelperLink& helperLink, PendingStep& step) {
    Json observeArgs = step.limits;
    observeArgs["windowId"] = step.windowId;
    Json seen = helperLink.request("observe", observeArgs, quickLimit);
    if (!seen.value("ok", false)) return toolReply(changedText("it can no longer be read"), true);
    const Json& observation = seen["result"];
    if (observation.value("app", Json::object()) != step.app)
        return toolReply(changedText("it belongs to another app now"), true);
    const Json& action = step.arguments["action"];
    if (!step.element.is_null()) {
        const Json* element = findElement(observation["root"], step.element["id"]);
        if (!element) return toolReply(changedText("the element is gone"), true);
        if (elementIdentity(*element) != step.element)
            return toolReply(changedText("the element's role, name or commit kind is not what the "
                                         "person was shown"),
                             true);
    }
    Json fields = envelope(step.windowId, observation["observationVersion"], clearedWith(step.kind),
                           step.app);
    // The element may still change between this read and the press: the
    // helper compares it with what the person was shown right before it acts.
    if (!step.element.is_null())
        fields["expect"] = {{"role", step.element["role"]}, {"name", step.element["name"]}};
    Json answer =
        helperLink.request("act", Json{{"envelope", fields}, {"action", action}}, stepLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    Json result = answer["result"];
    logAtLevel(LogLevel::normal, ToolLog::step("act", step.arguments, result));
    noteTakeover(result);
    if (isRefusal(result, "target_mismatch") || isRefusal(result, "stale_observation"))
        return toolReply(changedText("the window or the element is not what the person was shown"),
                         true, stepView(result));
    if (isRefusal(result, "commit_not_cleared"))
        return toolReply(
            changedText(
                "the step would now commit something else (" +
                result["error"].value("details", Json::object()).value("kind", std::string()) +
                ")"),
            true, stepView(result));
    logAtLevel(LogLevel::normal, "the person allowed a " + step.kind + " step; it was " +
                                     result.value("status", std::string()));
    return toolReply("The person allowed this step, once.\n" + stepText(result),
                     result.value("status", std::string()) != "executed", stepView(result));
}

ToolReply DesktopTools::finishOpenApp(HelperLink& helperLink, PendingStep& step) {
    Json answer =
        helperLink.request("open_app",
                           Json{{"bundleId", step.arguments["bundleId"]},
                                {"envelope", envelope("", "", clearedWith("run_job"), nullptr)}},
                           stepLimit);
    if (!answer.value("ok", false)) return helperFailure(answer);
    Json result = answer["result"];
    logAtLevel(LogLevel::normal, ToolLog::step("open_app", step.arguments, result));
    noteTakeover(result);
    return toolReply("The person allowed opening the app, once.\n" + stepText(result),
                     result.value("status", std::string()) != "executed", stepView(result));
}

}  // namespace quill::mcp
