#include "core/request.h"

#include <array>
#include <utility>

#include "core/args.h"
#include "core/text.h"
#include "core/wire.h"

namespace quill {
namespace {

constexpr std::array<std::pair<Op, std::string_view>, 16> opNames{{
    {Op::hello, "hello"},
    {Op::permissions, "permissions"},
    {Op::displays, "displays"},
    {Op::classify, "classify"},
    {Op::configure, "configure"},
    {Op::lease, "lease"},
    {Op::status, "status"},
    {Op::act, "act"},
    {Op::shutdown, "shutdown"},
    {Op::observe, "observe"},
    {Op::screenshot, "screenshot"},
    {Op::requestPermission, "request_permission"},
    {Op::listApps, "list_apps"},
    {Op::listWindows, "list_windows"},
    {Op::openApp, "open_app"},
    {Op::siteWatch, "site_watch"},
}};

ParseFailure failure(std::optional<std::string> id, std::string_view message,
                     ErrorCode code = ErrorCode::badRequest) {
    return ParseFailure{std::move(id),
                        HelperError(code, std::string(message), ResultStatus::refused)};
}

ParseOutcome parseChecked(std::string_view line) {
    if (line.size() > maxLineBytes) return failure(std::nullopt, "line is over 1048576 bytes");

    constexpr std::string_view notJson = "a request is one JSON object per line";
    // JSON text never holds a raw NUL byte, but the parser takes one as the end
    // of input and would accept whatever follows a complete object.
    if (line.find('\0') != std::string_view::npos) return failure(std::nullopt, notJson);
    Json root = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return failure(std::nullopt, notJson);

    const Json* idValue = Args::member(root, "id");
    if (idValue == nullptr || !idValue->is_string() ||
        idValue->get_ref<const std::string&>().empty() ||
        !graphemeCountAtMost(idValue->get_ref<const std::string&>(), 64))
        return failure(std::nullopt, "id must be a string of 1-64 characters");
    std::string id = idValue->get<std::string>();

    const Json* opValue = Args::member(root, "op");
    if (opValue == nullptr || !opValue->is_string()) return failure(id, "op is missing");
    const auto& opName = opValue->get_ref<const std::string&>();
    auto op = opFromWire(opName);
    if (!op) return failure(id, "unknown op " + opName, ErrorCode::unknownOp);

    Request request;
    request.id = id;
    request.op = *op;
    if (Json* args = root.contains("args") ? &root["args"] : nullptr; !Args::isAbsent(args)) {
        if (!args->is_object()) return failure(id, "args must be an object");
        request.args = std::move(*args);
    }

    try {
        validate(request);
    } catch (const HelperError& error) {
        return ParseFailure{id, error};
    } catch (const std::exception& error) {
        return failure(id, error.what());
    }
    return request;
}

void validateConfigure(const Json& args) {
    const Json* list = Args::member(args, "blockedApps");
    if (list == nullptr || !list->is_array())
        throw HelperError::badRequest("blockedApps must be an array");
    for (const auto& entry : *list)
        if (!AppIdentity::fromJson(&entry))
            throw HelperError::badRequest("blockedApps holds an invalid app identity");
}

void validateLease(const Json& args) {
    const Json* op = Args::member(args, "op");
    if (op == nullptr || !op->is_string() ||
        (op->get_ref<const std::string&>() != "acquire" &&
         op->get_ref<const std::string&>() != "release"))
        throw HelperError::badRequest("lease op is acquire or release");
    Args::requireString(args, "leaseId", 128);
}

}  // namespace

std::string_view wireName(Op op) {
    for (const auto& [o, name] : opNames)
        if (o == op) return name;
    return "hello";
}

std::optional<Op> opFromWire(std::string_view name) {
    for (const auto& [o, n] : opNames)
        if (n == name) return o;
    return std::nullopt;
}

void validate(Request& request) {
    const Json& args = request.args;
    switch (request.op) {
        case Op::hello:
        case Op::permissions:
        case Op::displays:
        case Op::classify:
        case Op::status:
        case Op::shutdown:
        case Op::listApps: break;
        case Op::configure: validateConfigure(args); break;
        case Op::lease: validateLease(args); break;
        case Op::act: request.act = parseAct(args); break;
        case Op::observe:
            Args::requireString(args, "windowId", 64);
            Args::optionalInt(args, "maxDepth", 1, 200);
            Args::optionalInt(args, "maxNodes", 1, 20000);
            break;
        case Op::screenshot:
            Args::requireString(args, "windowId", 64);
            Args::optionalInt(args, "maxWidth", 64, 8192);
            break;
        case Op::requestPermission: Args::requireString(args, "name", 64); break;
        case Op::listWindows: {
            const Json* pid = Args::member(args, "pid");
            if (!Args::isAbsent(pid) && !Args::asInt(pid))
                throw HelperError::badRequest("pid must be an integer");
            break;
        }
        case Op::openApp: request.openApp = parseOpenApp(args); break;
        case Op::siteWatch:
            if (!Args::asBool(Args::member(args, "on")))
                throw HelperError::badRequest("on must be true or false");
            break;
    }
}

ParseOutcome parseRequest(std::string_view line) {
    try {
        return parseChecked(line);
    } catch (...) {
        // Out of memory or a library surprise: still an answer, never a crash.
        return failure(std::nullopt, "a request is one JSON object per line");
    }
}

}  // namespace quill
