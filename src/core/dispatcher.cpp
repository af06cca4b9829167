#include "core/dispatcher.h"

#include "core/act_pipeline.h"
#include "core/base64.h"
#include "core/classify_input.h"
#include "core/desktop/args.h"
#include "core/desktop/log.h"
#include "core/desktop/observation.h"
#include "core/element_search.h"
#include "core/lexicon.h"
#include "core/observation_json.h"
#include "core/open_app_step.h"
#include "core/operations.h"
#include "core/step_log.h"
#include "core/wait_step.h"

namespace quill {

std::shared_ptr<Dispatcher> Dispatcher::create(std::shared_ptr<Desktop> desktop,
                                               const CommitClassifier& classifier, Now now,
                                               Emit emit, std::shared_ptr<WaitClock> waits) {
    return std::shared_ptr<Dispatcher>(new Dispatcher(
        std::move(desktop), classifier, std::move(now), std::move(emit), std::move(waits)));
}

Dispatcher::Dispatcher(std::shared_ptr<Desktop> desktop_, const CommitClassifier& classifier_,
                       Now now_, Emit emit_, std::shared_ptr<WaitClock> waits)
    : desktop(std::move(desktop_)),
      classifier(classifier_),
      emit(std::move(emit_)),
      now(std::move(now_)),
      appIds(desktop->info().os == "linux" ? AppIdForm::desktopFileId : AppIdForm::bundleId),
      waiter(std::move(waits)) {}

void Dispatcher::preempt(std::string_view line) {
    if (line.size() > maxLineBytes) return;
    // Every line passes here on the reader thread. A release names "release"
    // literally unless JSON escapes spell it, so most lines skip the parse.
    if (line.find("release") == std::string_view::npos && line.find('\\') == std::string_view::npos)
        return;
    Json root = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return;
    const Json* op = Args::member(root, "op");
    if (op == nullptr || *op != "lease") return;
    const Json* args = Args::member(root, "args");
    if (args == nullptr || !args->is_object()) return;
    const Json* subOp = Args::member(*args, "op");
    if (subOp == nullptr || *subOp != "release") return;
    auto id = Args::asString(Args::member(*args, "leaseId"));
    if (!id) return;
    // The queued request still answers in order; it will find the lease free.
    // A wait or settle under way ends now, so the release is answered soon.
    if (lease_.release(*id)) waiter.wake();
}

ParseOutcome Dispatcher::parse(std::string_view line) const {
    ParseOutcome outcome = parseRequest(line, appIds);
    if (auto* failure = std::get_if<ParseFailure>(&outcome))
        logAt(LogLevel::normal, StepLog::unreadable(*failure));
    else
        logAt(LogLevel::verbose, StepLog::received(std::get<Request>(outcome)));
    return outcome;
}

Json Dispatcher::handle(std::string_view line) {
    ParseOutcome outcome = parse(line);
    if (auto* failure = std::get_if<ParseFailure>(&outcome))
        return Wire::response(failure->id, failure->error);
    const Request& request = std::get<Request>(outcome);
    try {
        return Wire::response(request.id, run(request));
    } catch (...) {
        return Wire::response(request.id, HelperError::fromCurrentException(ResultStatus::refused));
    }
}

std::string Dispatcher::handleLine(std::string_view line) {
    ParseOutcome outcome = parse(line);
    if (auto* failure = std::get_if<ParseFailure>(&outcome))
        return Wire::encode(Wire::response(failure->id, failure->error));
    const Request& request = std::get<Request>(outcome);
    try {
        // An observation is written straight into its line; everything else
        // is small enough to build as a value first.
        if (const auto* args = request.get<ObserveArgs>();
            args && args->settle == 0 && !args->ifChanged)
            return observationLine(request.id, *observeAndRemember(*args).observation, classifier);
        return Wire::encode(Wire::response(request.id, run(request)));
    } catch (...) {
        return Wire::encode(
            Wire::response(request.id, HelperError::fromCurrentException(ResultStatus::refused)));
    }
}

Json Dispatcher::run(const Request& request) {
    const Operation* row = operation(request.op);
    if (row == nullptr)
        throw HelperError(ErrorCode::internal, "unhandled op", ResultStatus::refused);
    // Every step's answer passes here, whichever platform acted: the one
    // place its log line is written.
    try {
        Json result = row->run(*this, request);
        if (auto line = StepLog::answered(request, result)) logAt(LogLevel::normal, *line);
        return result;
    } catch (...) {
        const HelperError error = HelperError::fromCurrentException(ResultStatus::refused);
        if (auto line = StepLog::failed(request, error)) logAt(LogLevel::normal, *line);
        throw;
    }
}

Json Dispatcher::permissions() {
    return desktop->permissions().json();
}

Json Dispatcher::displays() {
    Json list = Json::array();
    for (const auto& display : desktop->displays()) list.push_back(display.json());
    return {{"displays", std::move(list)}};
}

Json Dispatcher::classify(const ClassifyArgs& args) {
    return {{"kind", wireName(classifier.classify(args.input))}};
}

Json Dispatcher::requestPermission(const RequestPermissionArgs& args) {
    return desktop->requestPermission(args.name).json();
}

ClassifyInput Dispatcher::classifyInput(const Action& action, const RawNode* node,
                                        const Observation& observation) {
    return actInput(action, node, observation);
}

Json Dispatcher::act(const ActRequest& request) {
    ActPipeline::Services services{
        *desktop, classifier, lease_, results, issued, now, [this](const std::string& windowId) {
            auto [depth, nodes] = limitsFor(windowId);
            return read(windowId, depth, nodes);
        }};
    if (request.settle > 0)
        services.settleWindow = [this, &request](const std::string& windowId) {
            // Named apart: clang 14 lets no lambda capture a structured binding.
            const auto limits = limitsFor(windowId);
            const std::string& leaseId = request.envelope.leaseId;
            return waiter.settle([&] { return read(windowId, limits.first, limits.second); },
                                 request.settle, [&] { return lease_.shouldStop(leaseId); });
        };
    return ActPipeline(std::move(services), request.envelope, request.action).run();
}

Json Dispatcher::openApp(const OpenAppRequest& request) {
    OpenAppStep::Services services{*desktop,
                                   lease_,
                                   results,
                                   blockList,
                                   now,
                                   [this](const AppIdentity& app) { return isTerminal(app); },
                                   [this](const WindowInfo& window) { return windowJSON(window); }};
    return OpenAppStep(std::move(services), request).run();
}

Json Dispatcher::helloResult() const {
    Json capabilities = Json::array();
    for (const auto& name : desktop->capabilities()) capabilities.push_back(name);
    // Served by the core on every desktop, by reading and comparing.
    for (const char* name : {"settle", "wait", "find", "unchanged"}) capabilities.push_back(name);
    return {{"protocol", protocolVersion},
            {"helper", desktop->info().json()},
            {"capabilities", std::move(capabilities)},
            {"permissions", desktop->permissions().json()}};
}

bool Dispatcher::isTerminal(const AppIdentity& app) const {
    return classifier.lexicon().isTerminal(app.bundleId);
}

bool Dispatcher::isBlocked(const AppIdentity& app) const {
    return blockList.blocks(app);
}

Json Dispatcher::windowJSON(const WindowInfo& window) const {
    return window.json(isTerminal(window.app), isBlocked(window.app));
}

Json Dispatcher::configure(const ConfigureArgs& args) {
    blockList.replace(args.blockedApps);
    return {{"blockedApps", blockList.size()}};
}

Json Dispatcher::status() {
    auto id = lease_.leaseId();
    return {{"lease", id ? Json(*id) : Json(nullptr)},
            {"epoch", lease_.epoch()},
            {"humanInterrupted", lease_.interrupted()},
            {"screenLocked", desktop->isScreenLocked()},
            {"secureDesktop", desktop->isSecureDesktop()}};
}

Json Dispatcher::shutdown() {
    shuttingDown_ = true;
    if (auto id = lease_.leaseId()) lease_.release(*id);
    desktop->stopInputWatch();
    desktop->stopSiteWatch();
    return Json::object();
}

Json Dispatcher::listApps() {
    Json list = Json::array();
    for (const auto& app : desktop->apps())
        list.push_back(app.json(isTerminal(app.app), isBlocked(app.app)));
    return {{"apps", std::move(list)}};
}

Json Dispatcher::listWindows(const ListWindowsArgs& args) {
    WindowListing listing = desktop->windowListing(args.pid);
    Json windows = Json::array();
    for (const auto& window : listing.windows) windows.push_back(windowJSON(window));
    Json unread = Json::array();
    for (const auto& app : listing.unread)
        if (!isBlocked(app.app) && !isTerminal(app.app)) unread.push_back(app.json());
    bool partial = !unread.empty();
    return {{"windows", std::move(windows)}, {"partial", partial}, {"unread", std::move(unread)}};
}

Json Dispatcher::lease(const LeaseArgs& args) {
    const std::string& id = args.leaseId;
    if (args.acquire) {
        std::int64_t epoch = lease_.acquire(id);
        std::weak_ptr<Dispatcher> weak = weak_from_this();
        desktop->startInputWatch([weak](const std::string& source) {
            if (auto self = weak.lock()) self->onHumanInput(source);
        });
        return {{"leaseId", id}, {"epoch", epoch}, {"held", true}};
    }
    if (lease_.release(id) || !lease_.held()) desktop->stopInputWatch();
    return {{"leaseId", id}, {"epoch", lease_.epoch()}, {"held", lease_.held()}};
}

void Dispatcher::onHumanInput(const std::string& source) {
    auto id = lease_.interrupt();
    if (!id) return;
    logAt(LogLevel::normal, StepLog::humanInput(source, *id));
    emit(Wire::event("human_input", {{"source", source}, {"leaseId", *id}}, now()));
}

Json Dispatcher::siteWatch(const SiteWatchArgs& args) {
    const bool on = args.on;
    desktop->stopSiteWatch();
    {
        std::lock_guard guard(siteLock);
        siteFilter.reset();
    }
    if (on) {
        std::weak_ptr<Dispatcher> weak = weak_from_this();
        desktop->startSiteWatch([weak](const std::optional<std::string>& site) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<std::optional<std::string>> report;
            {
                std::lock_guard guard(self->siteLock);
                report = self->siteFilter.next(site);
            }
            if (!report) return;
            logAt(LogLevel::verbose, StepLog::siteChanged(*report));
            Json host = *report ? Json(**report) : Json(nullptr);
            self->emit(Wire::event("site_changed", {{"host", host}}, self->now()));
        });
    }
    return {{"on", on}};
}

// --- observe and screenshot, and the observation step act shares ---
std::shared_ptr<const Observation> Dispatcher::observe(const std::string& windowId, int maxDepth,
                                                       int maxNodes) {
    auto observation = read(windowId, maxDepth, maxNodes);
    issued.note(observation->version());
    return observation;
}

std::shared_ptr<const Observation> Dispatcher::read(const std::string& windowId, int maxDepth,
                                                    int maxNodes) {
    RawSnapshot snapshot = desktop->snapshot(windowId, maxDepth, maxNodes);
    if (isBlocked(snapshot.window.app))
        throw HelperError(ErrorCode::appBlocked, "this app is on the block list",
                          ResultStatus::refused, {{"app", snapshot.window.app.json()}});
    std::int64_t epoch = lease_.epoch();
    bool terminal = isTerminal(snapshot.window.app);
    bool calculator = desktop->isSystemCalculator(snapshot.window);
    return std::make_shared<const Observation>(std::move(snapshot), epoch, terminal, calculator);
}

std::pair<int, int> Dispatcher::limitsFor(const std::string& windowId) const {
    auto it = observeLimits.find(windowId);
    return it == observeLimits.end() ? std::pair{defaultObserveDepth, defaultObserveNodes}
                                     : it->second;
}

std::function<bool()> Dispatcher::releasedSinceNow() const {
    return [this, held = lease_.leaseId()] { return held && lease_.leaseId() != held; };
}

ChangeWaiter::Settled Dispatcher::observeAndRemember(const ObserveArgs& args) {
    ChangeWaiter::Settled settled;
    if (args.settle > 0)
        settled = waiter.settle([&] { return read(args.windowId, args.maxDepth, args.maxNodes); },
                                args.settle, releasedSinceNow());
    else
        settled.observation = read(args.windowId, args.maxDepth, args.maxNodes);
    issued.note(settled.observation->version());
    // Recorded only once the read succeeded, so a failed observe keeps older limits.
    observeLimits[args.windowId] = {args.maxDepth, args.maxNodes};
    return settled;
}

Json Dispatcher::observeOp(const ObserveArgs& args) {
    const ChangeWaiter::Settled settled = observeAndRemember(args);
    const Observation& observation = *settled.observation;
    // Read and compared: the broker is spared the tree, not the helper.
    Json out = args.ifChanged && *args.ifChanged == observation.version()
                   ? Json{{"windowId", observation.window().windowId},
                          {"observationVersion", observation.version()},
                          {"unchanged", true}}
                   : observationJSON(observation, classifier);
    if (args.settle > 0) {
        out["settled"] = settled.settled;
        out["settleMs"] = settled.settleMs;
    }
    return out;
}

Json Dispatcher::find(const FindArgs& args) {
    auto observation = read(args.windowId, args.maxDepth, args.maxNodes);
    Json out = ElementSearch(*observation, classifier)
                   .find(args.query, static_cast<std::size_t>(args.maxResults));
    issued.note(observation->version());
    return out;
}

Json Dispatcher::wait(const WaitArgs& args) {
    WaitStep::Services services{
        waiter,
        classifier,
        issued,
        [this, &args](const std::string& windowId) {
            return read(windowId, args.maxDepth, args.maxNodes);
        },
        [this](std::optional<std::int32_t> pid) { return desktop->windows(pid); },
        [this](const WindowInfo& window) { return windowJSON(window); },
        releasedSinceNow()};
    return WaitStep(std::move(services), args).run();
}

Json Dispatcher::screenshot(const ScreenshotArgs& args) {
    const std::string& windowId = args.windowId;
    auto observation = observe(windowId, 60, 5000);
    if (observation->secureFocus() || observation->containsSecureField())
        throw HelperError(ErrorCode::secureField,
                          "the window shows a password field; it is never captured",
                          ResultStatus::refused);
    // The read stopped at its limits: the rest of the window is searched for
    // password fields alone, and a window that cannot be searched is not captured.
    if (observation->truncated()) {
        std::optional<bool> secure = desktop->holdsSecureField(windowId);
        if (!secure)
            throw HelperError(ErrorCode::secureField,
                              "the window could not be searched for password fields in time; it "
                              "is not captured",
                              ResultStatus::refused);
        if (*secure)
            throw HelperError(ErrorCode::secureField,
                              "the window shows a password field; it is never captured",
                              ResultStatus::refused);
    }
    Screenshot shot = desktop->screenshot(windowId, args.maxWidth);
    Json result = {{"windowId", windowId},          {"observationVersion", observation->version()},
                   {"png", base64Encode(shot.png)}, {"width", shot.width},
                   {"height", shot.height},         {"scale", shot.scale}};
    if (shot.origin) result["origin"] = {{"x", shot.origin->x}, {"y", shot.origin->y}};
    return result;
}

}  // namespace quill
