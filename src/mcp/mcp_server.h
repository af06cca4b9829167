// The MCP server over one JSON-RPC connection: the lifecycle of both
// protocol eras in use (2025-11-25 and 2025-06-18 with initialize, where the
// server asks the person with an elicitation/create request of its own;
// 2026-07-28 with server/discover and per-request _meta, where a question is
// an input_required result answered by calling again), tools/list and
// tools/call. The tools themselves are DesktopTools'.
//
// A question's requestState comes back from the client, so it is treated as
// hostile: it is a random single-use token naming a step this server keeps,
// and only answers to the question asked for that step count.
//
// Threads: requests are read on the connection's thread; every tools/call
// runs on a thread of its own, so that a call waiting for the person does not
// hold up the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/desktop/json.h"
#include "mcp/desktop_tools.h"
#include "mcp/json_rpc_connection.h"
#include "mcp/tool_catalog.h"

namespace quill::mcp {

struct ServerOptions {
    ToolsOptions tools;
    std::string version = "0.1.0";
    // How often a client that asked for progress hears that the person is
    // still being asked.
    std::chrono::milliseconds progressInterval{5000};
    std::size_t maxCallsInFlight = 16;
    // The input schemas' form in tools/list (--strict-schemas).
    SchemaForm schemaForm = SchemaForm::plain;
};

class McpServer {
  public:
    McpServer(JsonRpcConnection& connection, ServerOptions options);
    ~McpServer();

    // Serves until the input ends, then finishes the calls in flight and ends the helper.
    void serve();

  private:
    struct RequestEra {
        bool modern = false;
        std::string version;
        Json capabilities;
    };
    // A step waiting for a modern client to call again with the answer.
    struct HeldQuestion {
        std::shared_ptr<PendingStep> step;
        std::string tool;
        Json arguments;
        std::string key;  // the key of the question in inputRequests
        Json origin;      // the id of the request the question was returned to
        std::chrono::steady_clock::time_point expires;
    };

    std::optional<RequestEra> eraOf(IncomingRequest& request);
    Json completed(const RequestEra& era, Json result) const;
    Json serverInfo() const;

    void onInitialize(const std::shared_ptr<IncomingRequest>& request);
    void onDiscover(const std::shared_ptr<IncomingRequest>& request);
    void onPing(const std::shared_ptr<IncomingRequest>& request);
    void onToolsList(const std::shared_ptr<IncomingRequest>& request);
    void onToolsCall(const std::shared_ptr<IncomingRequest>& request);
    void onCancelled(const Json& params);

    void runCall(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era);
    void answerRetry(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                     HeldQuestion held);
    void holdQuestion(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                      std::shared_ptr<PendingStep> step, const std::string& tool,
                      const Json& arguments);
    void askNow(const std::shared_ptr<IncomingRequest>& request, const RequestEra& era,
                const std::shared_ptr<PendingStep>& step);
    std::optional<HeldQuestion> takeHeld(const std::string& token, const std::string& tool,
                                         const Json& arguments);
    void dropExpired();

    JsonRpcConnection& connection;
    ServerOptions options;
    DesktopTools tools;

    std::mutex lock;  // guards the members below; the reading thread and the call threads
    std::condition_variable callEnded;
    std::size_t callsInFlight = 0;
    bool initialized = false;
    std::string legacyVersion = "2025-11-25";
    Json legacyCapabilities = Json::object();
    std::map<std::string, HeldQuestion> held;  // requestState token -> the question
    long long questionCount = 0;
};

}  // namespace quill::mcp
