#include "mcp/mcp_server.h"

#include <algorithm>
#include <thread>

#include "mcp/argument_check.h"
#include "mcp/json_rpc.h"
#include "mcp/mcp_log.h"
#include "mcp/random_hex.h"
#include "mcp/tool_catalog.h"
#include "mcp/tool_log.h"
#include "mcp/tool_reply.h"

namespace quill::mcp {

namespace {

std::string answeredLine(PersonAnswer answer) {
    switch (answer) {
        case PersonAnswer::allowed:
            return "the person answered: allowed";
        case PersonAnswer::declined:
            return "the person answered: declined";
        case PersonAnswer::dismissed:
            return "the person answered: dismissed";
        case PersonAnswer::unanswered:
            break;
    }
    return "the person answered: no usable answer";
}

const char* const modernVersion = "2026-07-28";
const char* const legacyVersions[] = {"2025-11-25", "2025-06-18"};
const char* const versionKey = "io.modelcontextprotocol/protocolVersion";
const char* const capabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
const char* const serverInfoKey = "io.modelcontextprotocol/serverInfo";
// -32022, UnsupportedProtocolVersion, from the 2026-07-28 revision.
constexpr int unsupportedVersion = -32022;

const char* const instructions =
    "Drives the person's desktop: list_windows, observe a window, then act on it with the "
    "observationVersion and element ids of that observation. Steps that would commit something "
    "(send, pay, delete, publish, ...) are cleared by the person alone, when this server asks "
    "them; nothing you pass can clear a step. If the person declines, do not retry: ask them. "
    "If the person takes over the keyboard or mouse, call resume.";

Json allVersions() {
    Json versions = Json::array({modernVersion});
    for (const char* version : legacyVersions) versions.push_back(version);
    return versions;
}

bool isLegacyVersion(const Json& version) {
    for (const char* known : legacyVersions)
        if (version == known) return true;
    return false;
}

// Form elicitation: an empty elicitation capability means form mode.
bool canAskWith(const Json& capabilities) {
    auto elicitation = capabilities.find("elicitation");
    if (elicitation == capabilities.end() || !elicitation->is_object()) return false;
    return elicitation->empty() || elicitation->contains("form");
}

Json progressTokenOf(const Json& params) {
    auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return nullptr;
    auto token = meta->find("progressToken");
    if (token == meta->end() || !(token->is_string() || token->is_number_integer())) return nullptr;
    return *token;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

McpServer::McpServer(JsonRpcConnection& connection_, ServerOptions options_)
    : connection(connection_), options(std::move(options_)), tools(options.tools) {}

McpServer::~McpServer() = default;

Json McpServer::serverInfo() const {
    return Json{
        {"name", "quillmere-mcp"}, {"title", "Quillmere desktop"}, {"version", options.version}};
}

std::optional<McpServer::RequestEra> McpServer::eraOf(IncomingRequest& request) {
    const Json& params = request.params();
    auto meta = params.find("_meta");
    if (meta != params.end() && meta->is_object() && meta->contains(versionKey)) {
        const Json& version = (*meta)[versionKey];
        if (!version.is_string()) {
            request.fail(rpc_error::invalidParams, std::string(versionKey) + " must be a string");
            return std::nullopt;
        }
        if (version != modernVersion) {
            request.fail(unsupportedVersion, "Unsupported protocol version",
                         Json{{"supported", allVersions()}, {"requested", version}});
            return std::nullopt;
        }
        auto capabilities = meta->find(capabilitiesKey);
        if (capabilities == meta->end() || !capabilities->is_object()) {
            request.fail(rpc_error::invalidParams,
                         std::string("_meta needs the object ") + capabilitiesKey);
            return std::nullopt;
        }
        return RequestEra{true, version.get<std::string>(), *capabilities};
    }
    std::lock_guard guard(lock);
    return RequestEra{false, legacyVersion, legacyCapabilities};
}

Json McpServer::completed(const RequestEra& era, Json result) const {
    if (!era.modern) return result;
    if (!result.contains("resultType")) result["resultType"] = "complete";
    result["_meta"][serverInfoKey] = serverInfo();
    return result;
}

void McpServer::onInitialize(const std::shared_ptr<IncomingRequest>& request) {
    const Json& params = request->params();
    Json requested = params.value("protocolVersion", Json());
    // A revision we speak is answered in kind; any other gets our latest.
    std::string version =
        isLegacyVersion(requested) ? requested.get<std::string>() : legacyVersions[0];
    Json capabilities = params.value("capabilities", Json::object());
    if (!capabilities.is_object()) capabilities = Json::object();
    {
        std::lock_guard guard(lock);
        initialized = true;
        legacyVersion = version;
        legacyCapabilities = capabilities;
    }
    // The client names itself: its name is shown like any other outside
    // text, on one line, and a name that is no string is no name.
    const Json client = params.value("clientInfo", Json::object());
    const auto name = client.is_object() ? client.find("name") : client.end();
    const std::string clientName = name != client.end() && name->is_string()
                                       ? "\"" + logSafe(name->get<std::string>()) + "\""
                                       : "a client";
    log("initialize: " + clientName + ", protocol " + version +
        (canAskWith(capabilities) ? ", can ask the person" : ", cannot ask the person"));
    request->respond(Json{{"protocolVersion", version},
                          {"capabilities", {{"tools", {{"listChanged", false}}}}},
                          {"serverInfo", serverInfo()},
                          {"instructions", instructions}});
}

void McpServer::onDiscover(const std::shared_ptr<IncomingRequest>& request) {
    auto era = eraOf(*request);
    if (!era) return;
    if (!era->modern) {
        request->fail(rpc_error::invalidParams,
                      std::string("server/discover needs _meta with ") + versionKey);
        return;
    }
    request->respond(completed(*era, Json{{"supportedVersions", {modernVersion}},
                                          {"capabilities", {{"tools", Json::object()}}},
                                          {"instructions", instructions},
                                          {"ttlMs", 3600000},
                                          {"cacheScope", "public"}}));
}

void McpServer::onPing(const std::shared_ptr<IncomingRequest>& request) {
    auto era = eraOf(*request);
    if (era) request->respond(completed(*era, Json::object()));
}

void McpServer::onToolsList(const std::shared_ptr<IncomingRequest>& request) {
    auto era = eraOf(*request);
    if (!era) return;
    Json result{{"tools", toolList(options.schemaForm)}};
    if (era->modern) {
        result["ttlMs"] = 3600000;
        result["cacheScope"] = "public";
    }
    request->respond(completed(*era, std::move(result)));
}

void McpServer::onToolsCall(const std::shared_ptr<IncomingRequest>& request) {
    auto era = eraOf(*request);
    if (!era) return;
    const Json& params = request->params();
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        request->fail(rpc_error::invalidParams, "tools/call needs a tool name");
        return;
    }
    if (!toolInputSchema(*name)) {
        request->fail(rpc_error::invalidParams, "Unknown tool: " + name->get<std::string>());
        return;
    }
    if (auto arguments = params.find("arguments");
        arguments != params.end() && !arguments->is_object() && !arguments->is_null()) {
        request->fail(rpc_error::invalidParams, "tools/call arguments must be an object");
        return;
    }
    {
        std::lock_guard guard(lock);
        if (callsInFlight >= options.maxCallsInFlight) {
            request->fail(rpc_error::internalError, "too many tool calls at once; try again later");
            return;
        }
        ++callsInFlight;
    }
    std::thread([this, request, era = *era] {
        try {
            runCall(request, era);
        } catch (const std::exception& error) {
            log(std::string("a tool call failed: ") + error.what());
            request->fail(rpc_error::internalError, error.what());
        }
        std::lock_guard guard(lock);
        --callsInFlight;
        callEnded.notify_all();
    }).detach();
}

void McpServer::runCall(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era) {
    dropExpired();
    const Json& params = request->params();
    const std::string tool = params["name"];
    logAtLevel(LogLevel::verbose, "tool call " + logSafe(tool, 40));
    const Json arguments = params.value("arguments", Json::object()).is_object()
                               ? params.value("arguments", Json::object())
                               : Json::object();
    if (era.modern) {
        auto state = params.find("requestState");
        if (state != params.end() && state->is_string()) {
            if (auto question = takeHeld(*state, tool, arguments)) {
                answerRetry(request, era, std::move(*question));
                return;
            }
            // Not a question this server asked for this step: the answers
            // are ignored and the call runs as a new one.
        }
    }
    if (auto problem = checkArguments(*toolInputSchema(tool), arguments)) {
        std::string text = "invalid arguments: " + problem->message + ".";
        if (problem->unexpectedProperty)
            text +=
                " No argument can clear a step: commits are cleared by the person, when this "
                "server asks them.";
        request->respond(completed(era, toolReply(text, true).result));
        return;
    }
    ToolOutcome outcome = tools.call(tool, presentArguments(*toolInputSchema(tool), arguments),
                                     canAskWith(era.capabilities));
    if (outcome.reply) {
        Json result = std::move(outcome.reply->result);
        // A client checks structuredContent against the tool's outputSchema,
        // some even on errors: an error's own structure would turn the
        // helper's reason into a schema error. The text carries it alone.
        if (result.value("isError", false) && toolHasOutputSchema(tool))
            result.erase("structuredContent");
        request->respond(completed(era, std::move(result)));
        return;
    }
    if (era.modern)
        holdQuestion(request, era, std::move(outcome.ask), tool, arguments);
    else
        askNow(request, era, outcome.ask);
}

void McpServer::holdQuestion(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                             std::shared_ptr<PendingStep> step, const std::string& tool,
                             const Json& arguments) {
    const std::string token = randomHex(24);
    std::string key;
    {
        std::lock_guard guard(lock);
        key = "person-" + std::to_string(++questionCount);
    }
    Json params = step->question.elicitParams(era.version);
    logAtLevel(LogLevel::normal, ToolLog::question(*step));
    {
        const auto expires = step->expires;
        std::lock_guard guard(lock);
        held[token] = HeldQuestion{std::move(step), tool, arguments, key, request->id(), expires};
    }
    request->respond(completed(
        era,
        Json{{"resultType", "input_required"},
             {"inputRequests", {{key, {{"method", "elicitation/create"}, {"params", params}}}}},
             {"requestState", token}}));
}

std::optional<McpServer::HeldQuestion> McpServer::takeHeld(const std::string& token,
                                                           const std::string& tool,
                                                           const Json& arguments) {
    std::lock_guard guard(lock);
    auto found = held.find(token);
    // A token for another tool or other arguments names another step: it is
    // left for the call it belongs to.
    if (found == held.end() || found->second.tool != tool || found->second.arguments != arguments)
        return std::nullopt;
    HeldQuestion question = std::move(found->second);
    held.erase(found);  // single use
    return question;
}

void McpServer::answerRetry(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                            HeldQuestion question) {
    const Json& params = request->params();
    const Json responses = params.value("inputResponses", Json::object());
    auto answer = responses.is_object() ? responses.find(question.key) : responses.end();
    if (!responses.is_object() || answer == responses.end() || !answer->is_object()) {
        // The question was not answered: it is asked again, under a new token.
        holdQuestion(request, era, std::move(question.step), question.tool, question.arguments);
        return;
    }
    PersonAnswer decision = readAnswer(*answer, question.step->question);
    logAtLevel(LogLevel::normal, answeredLine(decision));
    request->respond(completed(era, tools.finish(question.step, decision).result));
}

void McpServer::askNow(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                       const std::shared_ptr<PendingStep>& step) {
    const Json progressToken = progressTokenOf(request->params());
    double progress = 0;
    auto tellProgress = [&](const std::string& message) {
        if (progressToken.is_null()) return;
        connection.notify(
            "notifications/progress",
            Json{{"progressToken", progressToken}, {"progress", ++progress}, {"message", message}});
    };
    logAtLevel(LogLevel::normal, ToolLog::question(*step));
    auto question = connection.call("elicitation/create", step->question.elicitParams(era.version));
    JsonRpcConnection* rpc = &connection;
    request->onCancel(
        [rpc, question] { rpc->cancelCall(question, "the tool call was cancelled"); });
    tellProgress("waiting for the person to answer: " + firstLine(step->question.message));
    const auto deadline = step->expires;
    std::optional<OutgoingCall::Outcome> outcome;
    // Each wait ends at the next progress note or at the deadline, whichever is first.
    auto nextWait = [&] {
        auto left = deadline - std::chrono::steady_clock::now();
        return std::max(
            std::chrono::steady_clock::duration::zero(),
            std::min<std::chrono::steady_clock::duration>(left, options.progressInterval));
    };
    while (!(outcome = question->wait(nextWait()))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            connection.cancelCall(question, "the person did not answer in time");
            outcome = OutgoingCall::Outcome{OutgoingCall::Outcome::Status::abandoned, nullptr};
            break;
        }
        tellProgress("still waiting for the person to answer");
    }
    if (request->cancelled()) {
        // An abandoned question clears nothing, whatever answer comes later.
        tools.abandon(step);
        return;
    }
    if (outcome->status == OutgoingCall::Outcome::Status::error) {
        // The client refused to ask (no handler, a handler that threw): the
        // question ends now, as nobody is being asked.
        const std::string reason = logSafe(
            outcome->value.is_object() ? outcome->value.value("message", std::string("an error"))
                                       : std::string("an error"),
            200);
        log("the client could not ask the person: " + reason);
        tools.abandon(step);
        request->respond(completed(era, toolReply(couldNotAskText(reason), true).result));
        return;
    }
    PersonAnswer answer = PersonAnswer::unanswered;
    if (outcome->status == OutgoingCall::Outcome::Status::result)
        answer = readAnswer(outcome->value, step->question);
    logAtLevel(LogLevel::normal, answeredLine(answer));
    request->respond(completed(era, tools.finish(step, answer).result));
}

void McpServer::dropExpired() {
    std::vector<std::shared_ptr<PendingStep>> expired;
    {
        std::lock_guard guard(lock);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = held.begin(); it != held.end();) {
            if (it->second.expires <= now) {
                expired.push_back(it->second.step);
                it = held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& step : expired) tools.abandon(step);
}

void McpServer::onCancelled(const Json& params) {
    auto requestId = params.find("requestId");
    if (requestId == params.end()) return;
    // A modern question was returned to the cancelled request: the client
    // gave it up, so its token can never clear anything.
    std::vector<std::shared_ptr<PendingStep>> dropped;
    {
        std::lock_guard guard(lock);
        for (auto it = held.begin(); it != held.end();) {
            if (it->second.origin == *requestId) {
                dropped.push_back(it->second.step);
                it = held.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (dropped.empty()) return;
    // Abandoning takes the lease again, which waits for the helper: not on
    // the reading thread, which must stay free for the next message.
    {
        std::lock_guard guard(lock);
        ++callsInFlight;
    }
    std::thread([this, dropped] {
        for (auto& step : dropped) tools.abandon(step);
        std::lock_guard guard(lock);
        --callsInFlight;
        callEnded.notify_all();
    }).detach();
}

void McpServer::serve() {
    connection.bindRequest("initialize", [this](auto request) { onInitialize(request); });
    connection.bindRequest("server/discover", [this](auto request) { onDiscover(request); });
    connection.bindRequest("ping", [this](auto request) { onPing(request); });
    connection.bindRequest("tools/list", [this](auto request) { onToolsList(request); });
    connection.bindRequest("tools/call", [this](auto request) { onToolsCall(request); });
    connection.bindNotification("notifications/initialized", [](const Json&) {});
    connection.bindNotification("notifications/cancelled",
                                [this](const Json& params) { onCancelled(params); });
    connection.run();
    log("standard input closed, exiting");
    {
        std::unique_lock guard(lock);
        // Calls in flight finish first; a helper that hangs ends them with its own end.
        if (!callEnded.wait_for(guard, std::chrono::seconds(5),
                                [&] { return callsInFlight == 0; })) {
            guard.unlock();
            tools.shutdown();
            guard.lock();
        }
        callEnded.wait(guard, [&] { return callsInFlight == 0; });
    }
    std::map<std::string, HeldQuestion> unanswered;
    {
        std::lock_guard guard(lock);
        unanswered.swap(held);
    }
    for (auto& [token, question] : unanswered) tools.abandon(question.step);
    tools.shutdown();
}

}  // namespace quill::mcp
