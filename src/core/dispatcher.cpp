#include "core/dispatcher.h"

#include <limits>

#include "core/args.h"
#include "core/lexicon.h"

namespace quill {

std::shared_ptr<Dispatcher> Dispatcher::create(std::shared_ptr<Desktop> desktop,
                                               const CommitClassifier& classifier, Now now,
                                               Emit emit) {
    return std::shared_ptr<Dispatcher>(
        new Dispatcher(std::move(desktop), classifier, std::move(now), std::move(emit)));
}

Dispatcher::Dispatcher(std::shared_ptr<Desktop> desktop_, const CommitClassifier& classifier_,
                       Now now_, Emit emit_)
    : desktop(std::move(desktop_)),
      classifier(classifier_),
      emit(std::move(emit_)),
      now(std::move(now_)) {}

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
    const Json* id = Args::member(*args, "leaseId");
    if (id == nullptr || !id->is_string()) return;
    // The queued request still answers in order; it will find the lease free.
    lease_.release(id->get<std::string>());
}

Json Dispatcher::handle(std::string_view line) {
    ParseOutcome outcome = parseRequest(line);
    if (auto* failure = std::get_if<ParseFailure>(&outcome))
        return Wire::response(failure->id, failure->error);
    const Request& request = std::get<Request>(outcome);
    try {
        return Wire::response(request.id, run(request));
    } catch (const HelperError& error) {
        return Wire::response(request.id, error);
    } catch (const std::exception& error) {
        return Wire::response(
            request.id, HelperError(ErrorCode::internal, error.what(), ResultStatus::refused));
    } catch (...) {
        return Wire::response(request.id, HelperError(ErrorCode::internal, "unexpected failure",
                                                      ResultStatus::refused));
    }
}

Json Dispatcher::run(const Request& request) {
    const Json& args = request.args;
    switch (request.op) {
        case Op::hello:
            return hello(args);
        case Op::permissions:
            return desktop->permissions().json();
        case Op::displays: {
            Json list = Json::array();
            for (const auto& display : desktop->displays()) list.push_back(display.json());
            return {{"displays", std::move(list)}};
        }
        case Op::classify:
            return {{"kind", wireName(classifier.classify(classifyInput(args)))}};
        case Op::configure:
            return configure(args);
        case Op::lease:
            return leaseOp(args.at("op").get<std::string>(), args.at("leaseId").get<std::string>());
        case Op::status:
            return status();
        case Op::act:
            return act(request.act->envelope, request.act->action);
        case Op::shutdown:
            return shutdown();
        case Op::observe:
            return observeOp(args);
        case Op::screenshot:
            return screenshot(
                args.at("windowId").get<std::string>(),
                static_cast<int>(Args::optionalInt(args, "maxWidth", 64, 8192).value_or(1600)));
        case Op::requestPermission: {
            const Json* name = Args::member(args, "name");
            std::string text = name && name->is_string() ? name->get<std::string>() : "";
            return desktop->requestPermission(text).json();
        }
        case Op::listApps:
            return listApps();
        case Op::listWindows:
            return listWindows(args);
        case Op::openApp:
            return openApp(*request.openApp);
        case Op::siteWatch:
            return siteWatch(*Args::asBool(Args::member(args, "on")));
    }
    throw HelperError(ErrorCode::internal, "unhandled op", ResultStatus::refused);
}

Json Dispatcher::helloResult() const {
    Json capabilities = Json::array();
    for (const auto& name : desktop->capabilities()) capabilities.push_back(name);
    return {{"protocol", protocolVersion},
            {"helper", desktop->info().json()},
            {"capabilities", std::move(capabilities)},
            {"permissions", desktop->permissions().json()}};
}

Json Dispatcher::hello(const Json& args) {
    const Json* wanted = Args::member(args, "protocol");
    if (wanted != nullptr) {
        auto version = Args::asInt(wanted);
        if (!version || *version != protocolVersion)
            throw HelperError(ErrorCode::protocolMismatch,
                              "this helper speaks protocol " + std::to_string(protocolVersion),
                              ResultStatus::refused, {{"helper", protocolVersion}});
    }
    return helloResult();
}

bool Dispatcher::isTerminal(const AppIdentity& app) const {
    return classifier.lexicon().isTerminal(app.bundleId);
}

bool Dispatcher::isBlocked(const AppIdentity& app) const {
    for (const auto& blocked : blockedApps)
        if (app.matches(blocked)) return true;
    return false;
}

Json Dispatcher::windowJSON(const WindowInfo& window) const {
    return window.json(isTerminal(window.app), isBlocked(window.app));
}

Json Dispatcher::configure(const Json& args) {
    std::vector<AppIdentity> list;
    for (const auto& entry : args.at("blockedApps")) {
        auto identity = AppIdentity::fromJson(&entry);
        if (!identity) throw HelperError::badRequest("blockedApps holds an invalid app identity");
        list.push_back(std::move(*identity));
    }
    blockedApps = std::move(list);
    return {{"blockedApps", blockedApps.size()}};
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

Json Dispatcher::listWindows(const Json& args) {
    std::optional<std::int32_t> pid;
    if (auto value = Args::asInt(Args::member(args, "pid"))) {
        // The listing takes a 32-bit pid; a wider one names no process.
        if (*value < std::numeric_limits<std::int32_t>::min() ||
            *value > std::numeric_limits<std::int32_t>::max())
            throw HelperError::badRequest("pid must be a 32-bit integer");
        pid = static_cast<std::int32_t>(*value);
    }
    WindowListing listing = desktop->windowListing(pid);
    Json windows = Json::array();
    for (const auto& window : listing.windows) windows.push_back(windowJSON(window));
    Json unread = Json::array();
    for (const auto& app : listing.unread)
        if (!isBlocked(app.app) && !isTerminal(app.app)) unread.push_back(app.json());
    bool partial = !unread.empty();
    return {{"windows", std::move(windows)}, {"partial", partial}, {"unread", std::move(unread)}};
}

ClassifyInput Dispatcher::classifyInput(const Json& args) {
    auto text = [&](const char* key) -> std::optional<std::string> {
        const Json* value = Args::member(args, key);
        if (value == nullptr || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    };
    ClassifyInput input;
    input.actionType = text("actionType").value_or("press");
    input.role = text("role").value_or("button");
    input.name = text("name").value_or("");
    input.terminal = Args::asBool(Args::member(args, "terminal")).value_or(false);
    input.defaultButton = Args::asBool(Args::member(args, "defaultButton")).value_or(false);
    input.key = text("key");
    // A list that is not all strings counts as absent, like any wrong type.
    if (const Json* mods = Args::member(args, "modifiers"); mods && mods->is_array()) {
        std::vector<std::string> names;
        for (const auto& m : *mods) {
            if (!m.is_string()) {
                names.clear();
                break;
            }
            names.push_back(m.get<std::string>());
        }
        input.modifiers = std::move(names);
    }
    input.text = text("text");
    input.focusedRole = text("focusedRole");
    input.focusedName = text("focusedName");
    input.defaultButtonName = text("defaultButtonName");
    input.systemCalculator = false;
    return input;
}

Json Dispatcher::leaseOp(const std::string& op, const std::string& id) {
    if (op == "acquire") {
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
    emit(Wire::event("human_input", {{"source", source}, {"leaseId", *id}}, Clock::now()));
}

Json Dispatcher::siteWatch(bool on) {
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
            Json host = *report ? Json(**report) : Json(nullptr);
            self->emit(Wire::event("site_changed", {{"host", host}}, Clock::now()));
        });
    }
    return {{"on", on}};
}

}  // namespace quill
