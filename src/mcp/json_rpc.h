// JSON-RPC 2.0 messages as MCP carries them: one object per line. Reading a
// line classifies it once, at the edge, into a request, a notification or a
// response, or into the error it must be answered with. Knows nothing of MCP's
// methods.
#pragma once

#include <string>
#include <string_view>

#include "core/desktop/json.h"

namespace quill::mcp {

// The error codes of JSON-RPC 2.0 that this layer answers with.
namespace rpc_error {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
}  // namespace rpc_error

struct JsonRpcMessage {
    enum class Kind { request, notification, response, invalid };
    Kind kind = Kind::invalid;
    // A string or an integer for requests and responses; null when the line
    // had none that could be read (an invalid line is then answered with null).
    Json id;
    std::string method;  // requests and notifications
    Json params;         // an object; an empty object when the message had none
    Json result;         // responses: the result, or null when `error` is set
    Json error;          // responses: the error object; invalid: unused
    // invalid: the error to answer the line with (notifications are never answered)
    int errorCode = 0;
    std::string errorMessage;
    bool answerable = true;  // false for an invalid notification
};

// Lines nested deeper than this are refused before they are used, so that a
// hostile line cannot exhaust the stack of whatever walks the value later.
inline constexpr int maxNestingDepth = 64;

JsonRpcMessage parseJsonRpc(std::string_view line);

// A key under which an id can be kept in a map: ids 1 and "1" stay apart.
std::string idKey(const Json& id);

Json rpcResult(const Json& id, Json result);
Json rpcError(const Json& id, int code, std::string_view message, Json data = nullptr);
Json rpcRequest(const Json& id, std::string_view method, Json params);
Json rpcNotification(std::string_view method, Json params);

// One line, without the line end: compact JSON in which a line break inside a
// text is always escaped, and invalid UTF-8 is replaced rather than refused.
std::string encodeLine(const Json& message);

}  // namespace quill::mcp
