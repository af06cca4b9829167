// One JSON-RPC connection over a pair of file descriptors, one message per
// line each way: reads lines with a size limit, answers every malformed or
// unknown request with a JSON-RPC error and carries on (nothing after a bad
// line is lost), routes requests and notifications by a table of methods,
// matches the peer's responses to the requests this side sent, and honours
// notifications/cancelled. Knows no MCP method but cancellation.
//
// Threads: run() reads on the caller's thread and calls the handlers there,
// so a handler that takes time hands its request to a thread of its own and
// responds from it. Any thread may send, respond, call and cancel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/json.h"
#include "mcp/request_id_scanner.h"

namespace quill::mcp {

class JsonRpcConnection;

// A request from the peer, being served. Responding twice, or after the peer
// cancelled it, sends nothing.
class IncomingRequest {
  public:
    IncomingRequest(JsonRpcConnection& connection, Json id, std::string method, Json params);

    const Json& id() const { return id_; }
    const std::string& method() const { return method_; }
    const Json& params() const { return params_; }

    void respond(Json result);
    void fail(int code, std::string_view message, Json data = nullptr);
    bool cancelled();
    // Runs `callback` once, on the reading thread, when the peer cancels this
    // request; at once when it already has. Not run after a response.
    void onCancel(std::function<void()> callback);

  private:
    friend class JsonRpcConnection;
    void cancel();
    bool finish();  // true when this call is the one that ends the request

    JsonRpcConnection& connection;
    Json id_;
    std::string method_;
    Json params_;
    std::mutex lock;  // guards the three below; the reading and serving threads
    bool done = false;
    bool cancelled_ = false;
    std::vector<std::function<void()>> cancelCallbacks;
};

// A request this side sent to the peer, waiting for its response.
class OutgoingCall {
  public:
    explicit OutgoingCall(Json id) : id_(std::move(id)) {}

    struct Outcome {
        enum class Status { result, error, abandoned };
        Status status;
        Json value;  // the result, or the error object
    };

    const Json& id() const { return id_; }
    // Waits at most `limit`; nothing when the limit passed first.
    std::optional<Outcome> wait(std::chrono::steady_clock::duration limit);
    // No answer is wanted any more; a waiter wakes with `abandoned`, and a
    // response that still comes is dropped.
    void abandon();

  private:
    friend class JsonRpcConnection;
    void settle(Outcome outcome);

    Json id_;
    std::mutex lock;  // guards `outcome`; the reading and the waiting threads
    std::condition_variable settled;
    std::optional<Outcome> outcome;
};

class JsonRpcConnection {
  public:
    struct Limits {
        // A longer line is answered with an error and skipped.
        std::size_t maxLineBytes = 4u << 20;
    };

    using RequestHandler = std::function<void(std::shared_ptr<IncomingRequest>)>;
    using NotificationHandler = std::function<void(const Json& params)>;

    JsonRpcConnection(int inputFd, int outputFd, Limits limits);
    JsonRpcConnection(int input, int output) : JsonRpcConnection(input, output, Limits{}) {}

    // The method table; filled in before run().
    void bindRequest(std::string method, RequestHandler handler);
    void bindNotification(std::string method, NotificationHandler handler);

    // Reads and dispatches until the input ends. Then abandons every call
    // still waiting for the peer and returns.
    void run();

    std::shared_ptr<OutgoingCall> call(std::string_view method, Json params);
    // Abandons the call and tells the peer with notifications/cancelled.
    void cancelCall(const std::shared_ptr<OutgoingCall>& call, std::string_view reason);
    void notify(std::string_view method, Json params);
    // Writes one message as one line; false once the output is closed.
    bool send(const Json& message);

  private:
    friend class IncomingRequest;
    void dispatch(std::string_view line);
    // A line over the limit: answered under the id it carries, when it has one.
    void answerOverlong(const RequestIdScanner& scanner);
    void onCancelled(const Json& params);
    void forget(const Json& id);

    int inputFd;
    int outputFd;
    Limits limits;
    std::map<std::string, RequestHandler> requestHandlers;
    std::map<std::string, NotificationHandler> notificationHandlers;

    std::mutex writeLock;  // guards the output's writes and `outputBroken`
    bool outputBroken = false;

    std::mutex stateLock;  // guards the maps below and `nextId`; any thread
    std::map<std::string, std::shared_ptr<IncomingRequest>> serving;
    std::map<std::string, std::shared_ptr<OutgoingCall>> waiting;
    long long nextId = 1;
};

}  // namespace quill::mcp
