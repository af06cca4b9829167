#include "mcp/json_rpc.h"

namespace quill::mcp {

namespace {

// The deepest nesting of arrays and objects in the text, counted without
// building anything; strings are skipped with their escapes.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

JsonRpcMessage invalid(Json id, int code, std::string message, bool answerable = true) {
    JsonRpcMessage m;
    m.kind = JsonRpcMessage::Kind::invalid;
    m.id = std::move(id);
    m.errorCode = code;
    m.errorMessage = std::move(message);
    m.answerable = answerable;
    return m;
}

bool isId(const Json& id) {
    return id.is_string() || id.is_number_integer();
}

}  // namespace

JsonRpcMessage parseJsonRpc(std::string_view line) {
    if (nestingDepth(line) > maxNestingDepth)
        return invalid(nullptr, rpc_error::invalidRequest, "the message is nested too deeply");
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded()) return invalid(nullptr, rpc_error::parseError, "parse error");
    if (value.is_array())
        return invalid(nullptr, rpc_error::invalidRequest, "batches are not supported");
    if (!value.is_object())
        return invalid(nullptr, rpc_error::invalidRequest, "a message is one JSON object");

    const bool hasId = value.contains("id");
    Json id = hasId ? value["id"] : Json();
    if (hasId && !isId(id))
        return invalid(nullptr, rpc_error::invalidRequest, "id must be a string or an integer");
    auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0")
        return invalid(id, rpc_error::invalidRequest, "jsonrpc must be \"2.0\"", hasId);

    auto method = value.find("method");
    if (method != value.end()) {
        if (!method->is_string())
            return invalid(id, rpc_error::invalidRequest, "method must be a string", hasId);
        JsonRpcMessage m;
        m.kind = hasId ? JsonRpcMessage::Kind::request : JsonRpcMessage::Kind::notification;
        m.id = id;
        m.method = method->get<std::string>();
        auto params = value.find("params");
        if (params == value.end() || params->is_null()) {
            m.params = Json::object();
        } else if (params->is_object()) {
            m.params = std::move(*params);
        } else {
            return invalid(id, rpc_error::invalidParams, "params must be an object", hasId);
        }
        return m;
    }

    auto result = value.find("result");
    auto error = value.find("error");
    if (hasId && (result != value.end()) != (error != value.end())) {
        JsonRpcMessage m;
        m.kind = JsonRpcMessage::Kind::response;
        m.id = id;
        if (result != value.end()) {
            m.result = std::move(*result);
        } else {
            m.error = error->is_object() ? std::move(*error) : Json::object();
        }
        return m;
    }
    // A response that cannot be matched is never answered: replying to a
    // reply could make two peers echo each other for ever.
    const bool looksLikeResponse = result != value.end() || error != value.end();
    return invalid(id, rpc_error::invalidRequest,
                   "a message needs a method, or an id with a result or an error",
                   !looksLikeResponse);
}

std::string idKey(const Json& id) {
    return id.dump();
}

Json rpcResult(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json rpcError(const Json& id, int code, std::string_view message, Json data) {
    Json error{{"code", code}, {"message", std::string(message)}};
    if (!data.is_null()) error["data"] = std::move(data);
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json rpcRequest(const Json& id, std::string_view method, Json params) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", std::string(method)},
                {"params", std::move(params)}};
}

Json rpcNotification(std::string_view method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

std::string encodeLine(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quill::mcp
