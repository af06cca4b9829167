#include "mcp/json_rpc_connection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mcp/json_rpc.h"
#include "mcp/mcp_log.h"

namespace quill::mcp {

IncomingRequest::IncomingRequest(JsonRpcConnection& connection_, Json id, std::string method,
                                 Json params)
    : connection(connection_),
      id_(std::move(id)),
      method_(std::move(method)),
      params_(std::move(params)) {}

bool IncomingRequest::finish() {
    std::lock_guard guard(lock);
    if (done || cancelled_) return false;
    done = true;
    return true;
}

void IncomingRequest::respond(Json result) {
    if (!finish()) return;
    connection.forget(id_);
    connection.send(rpcResult(id_, std::move(result)));
}

void IncomingRequest::fail(int code, std::string_view message, Json data) {
    if (!finish()) return;
    connection.forget(id_);
    connection.send(rpcError(id_, code, message, std::move(data)));
}

bool IncomingRequest::cancelled() {
    std::lock_guard guard(lock);
    return cancelled_;
}

void IncomingRequest::onCancel(std::function<void()> callback) {
    {
        std::lock_guard guard(lock);
        if (done) return;
        if (!cancelled_) {
            cancelCallbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void IncomingRequest::cancel() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard guard(lock);
        if (done || cancelled_) return;
        cancelled_ = true;
        callbacks.swap(cancelCallbacks);
    }
    for (auto& callback : callbacks) callback();
}

std::optional<OutgoingCall::Outcome> OutgoingCall::wait(std::chrono::steady_clock::duration limit) {
    std::unique_lock guard(lock);
    if (!settled.wait_for(guard, limit, [&] { return outcome.has_value(); })) return std::nullopt;
    return outcome;
}

void OutgoingCall::abandon() {
    settle({Outcome::Status::abandoned, nullptr});
}

void OutgoingCall::settle(Outcome value) {
    {
        std::lock_guard guard(lock);
        if (outcome) return;  // the first settlement stands
        outcome = std::move(value);
    }
    settled.notify_all();
}

JsonRpcConnection::JsonRpcConnection(int inputFd_, int outputFd_, Limits limits_)
    : inputFd(inputFd_), outputFd(outputFd_), limits(limits_) {}

void JsonRpcConnection::bindRequest(std::string method, RequestHandler handler) {
    requestHandlers[std::move(method)] = std::move(handler);
}

void JsonRpcConnection::bindNotification(std::string method, NotificationHandler handler) {
    notificationHandlers[std::move(method)] = std::move(handler);
}

bool JsonRpcConnection::send(const Json& message) {
    std::string line = encodeLine(message);
    line.push_back('\n');
    std::lock_guard guard(writeLock);
    if (outputBroken) return false;
    // A pipe may take a long line in several pieces; the lock keeps them together.
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(outputFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            outputBroken = true;
            log("standard output is closed; the client has gone");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void JsonRpcConnection::notify(std::string_view method, Json params) {
    send(rpcNotification(method, std::move(params)));
}

std::shared_ptr<OutgoingCall> JsonRpcConnection::call(std::string_view method, Json params) {
    std::shared_ptr<OutgoingCall> outgoing;
    {
        std::lock_guard guard(stateLock);
        // Ids of our own that no client id could be mistaken for in a log.
        outgoing = std::make_shared<OutgoingCall>(Json("q" + std::to_string(nextId++)));
        waiting[idKey(outgoing->id())] = outgoing;
    }
    if (!send(rpcRequest(outgoing->id(), method, std::move(params)))) {
        std::lock_guard guard(stateLock);
        waiting.erase(idKey(outgoing->id()));
        outgoing->abandon();
    }
    return outgoing;
}

void JsonRpcConnection::cancelCall(const std::shared_ptr<OutgoingCall>& outgoing,
                                   std::string_view reason) {
    bool wasWaiting;
    {
        std::lock_guard guard(stateLock);
        wasWaiting = waiting.erase(idKey(outgoing->id())) > 0;
    }
    outgoing->abandon();
    if (wasWaiting)
        notify("notifications/cancelled",
               Json{{"requestId", outgoing->id()}, {"reason", std::string(reason)}});
}

void JsonRpcConnection::forget(const Json& id) {
    std::lock_guard guard(stateLock);
    serving.erase(idKey(id));
}

void JsonRpcConnection::onCancelled(const Json& params) {
    auto requestId = params.find("requestId");
    if (requestId == params.end()) return;  // malformed: ignored, as cancellations may be
    std::shared_ptr<IncomingRequest> request;
    {
        std::lock_guard guard(stateLock);
        auto found = serving.find(idKey(*requestId));
        if (found == serving.end()) return;
        request = found->second;
        serving.erase(found);
    }
    request->cancel();
}

void JsonRpcConnection::dispatch(std::string_view line) {
    JsonRpcMessage message = parseJsonRpc(line);
    switch (message.kind) {
        case JsonRpcMessage::Kind::invalid:
            if (message.answerable)
                send(rpcError(message.id, message.errorCode, message.errorMessage));
            else
                log("ignored a malformed message: " + message.errorMessage);
            return;
        case JsonRpcMessage::Kind::response: {
            std::shared_ptr<OutgoingCall> outgoing;
            {
                std::lock_guard guard(stateLock);
                auto found = waiting.find(idKey(message.id));
                if (found == waiting.end()) return;  // late, or never ours: dropped
                outgoing = found->second;
                waiting.erase(found);
            }
            if (message.error.is_null())
                outgoing->settle(
                    {OutgoingCall::Outcome::Status::result, std::move(message.result)});
            else
                outgoing->settle({OutgoingCall::Outcome::Status::error, std::move(message.error)});
            return;
        }
        case JsonRpcMessage::Kind::notification: {
            if (message.method == "notifications/cancelled") onCancelled(message.params);
            auto handler = notificationHandlers.find(message.method);
            if (handler != notificationHandlers.end()) handler->second(message.params);
            return;  // unknown notifications are ignored, as JSON-RPC asks
        }
        case JsonRpcMessage::Kind::request: {
            auto handler = requestHandlers.find(message.method);
            if (handler == requestHandlers.end()) {
                send(rpcError(message.id, rpc_error::methodNotFound,
                              "method not found: " + message.method));
                return;
            }
            auto request = std::make_shared<IncomingRequest>(*this, message.id, message.method,
                                                             std::move(message.params));
            {
                std::lock_guard guard(stateLock);
                auto [slot, added] = serving.emplace(idKey(message.id), request);
                if (!added) {
                    send(rpcError(message.id, rpc_error::invalidRequest,
                                  "a request with this id is still being served"));
                    return;
                }
            }
            handler->second(std::move(request));
            return;
        }
    }
}

void JsonRpcConnection::answerOverlong(const RequestIdScanner& scanner) {
    const std::string message = "message is over " + std::to_string(limits.maxLineBytes) + " bytes";
    auto id = scanner.id();
    if (id && !scanner.hasMethod()) {
        // An answer to one of our calls: the call ends with the error, at once.
        std::shared_ptr<OutgoingCall> outgoing;
        {
            std::lock_guard guard(stateLock);
            auto found = waiting.find(idKey(*id));
            if (found != waiting.end()) {
                outgoing = found->second;
                waiting.erase(found);
            }
        }
        log("ignored an answer of over " + std::to_string(limits.maxLineBytes) + " bytes");
        if (outgoing)
            outgoing->settle({OutgoingCall::Outcome::Status::error,
                              Json{{"code", rpc_error::invalidRequest}, {"message", message}}});
        return;
    }
    // A request is answered under its id; a notification's or an
    // unreadable one's under null, as JSON-RPC answers what it cannot parse.
    send(rpcError(id ? *id : Json(nullptr), rpc_error::invalidRequest, message));
}

void JsonRpcConnection::run() {
    std::vector<char> chunk(64 * 1024);
    std::string line;
    bool overlong = false;  // the line being read passed the limit; its rest is only scanned
    RequestIdScanner scanner;
    auto endLine = [&] {
        if (overlong) {
            answerOverlong(scanner);
        } else {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t\r") != std::string::npos) dispatch(line);
        }
        line.clear();
        overlong = false;
        scanner = RequestIdScanner();
    };
    for (;;) {
        ssize_t n = ::read(inputFd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
        while (!bytes.empty()) {
            auto newline = bytes.find('\n');
            auto piece = bytes.substr(0, newline);
            if (overlong) {
                scanner.feed(piece);
            } else {
                // One byte past the limit is kept to tell "at the limit" from "over it".
                const std::size_t taken =
                    std::min(piece.size(), limits.maxLineBytes + 1 - line.size());
                line.append(piece.substr(0, taken));
                if (line.size() > limits.maxLineBytes) {
                    overlong = true;
                    scanner.feed(line);
                    scanner.feed(piece.substr(taken));
                    line.clear();
                    line.shrink_to_fit();
                }
            }
            if (newline == std::string_view::npos) break;
            endLine();
            bytes.remove_prefix(newline + 1);
        }
    }
    if (overlong || !line.empty()) endLine();  // a last line without its line end
    std::map<std::string, std::shared_ptr<OutgoingCall>> abandoned;
    {
        std::lock_guard guard(stateLock);
        abandoned.swap(waiting);
    }
    for (auto& [key, outgoing] : abandoned) outgoing->abandon();
}

}  // namespace quill::mcp
