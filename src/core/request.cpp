#include "core/request.h"

#include <limits>
#include <utility>

#include "core/desktop/args.h"
#include "core/desktop/enum_names.h"
#include "core/desktop/text.h"
#include "core/wire.h"

namespace quill {
namespace {

ParseFailure failure(std::optional<std::string> id, std::string_view message,
                     ErrorCode code = ErrorCode::badRequest) {
    return ParseFailure{std::move(id),
                        HelperError(code, std::string(message), ResultStatus::refused)};
}

ParseOutcome parseChecked(std::string_view line, AppIdForm appIds) {
    if (line.size() > maxLineBytes) return failure(std::nullopt, "line is over 1048576 bytes");

    constexpr std::string_view notJson = "a request is one JSON object per line";
    // JSON text never holds a raw NUL byte, but the parser takes one as the end
    // of input and would accept whatever follows a complete object.
    if (line.find('\0') != std::string_view::npos) return failure(std::nullopt, notJson);
    Json root = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return failure(std::nullopt, notJson);

    auto idText = Args::asString(Args::member(root, "id"));
    if (!idText || idText->empty() || !graphemeCountAtMost(*idText, 64))
        return failure(std::nullopt, "id must be a string of 1-64 characters");
    std::string id = std::move(*idText);

    auto opName = Args::asString(Args::member(root, "op"));
    if (!opName) return failure(id, "op is missing");
    auto op = opFromWire(*opName);
    if (!op) return failure(id, "unknown op " + *opName, ErrorCode::unknownOp);

    Request request;
    request.id = id;
    request.op = *op;
    if (Json* args = root.contains("args") ? &root["args"] : nullptr; !Args::isAbsent(args)) {
        if (!args->is_object()) return failure(id, "args must be an object");
        request.args = std::move(*args);
    }

    try {
        validate(request, appIds);
    } catch (const std::exception&) {
        return ParseFailure{
            id, HelperError::fromCurrentException(ResultStatus::refused, ErrorCode::badRequest)};
    }
    return request;
}

ConfigureArgs parseConfigure(const Json& args) {
    const Json* list = Args::member(args, "blockedApps");
    if (list == nullptr || !list->is_array())
        throw HelperError::badRequest("blockedApps must be an array");
    ConfigureArgs out;
    for (const auto& entry : *list) {
        auto identity = AppIdentity::fromJson(&entry);
        if (!identity) throw HelperError::badRequest("blockedApps holds an invalid app identity");
        out.blockedApps.push_back(std::move(*identity));
    }
    return out;
}

LeaseArgs parseLease(const Json& args) {
    auto op = Args::asString(Args::member(args, "op"));
    if (!op || (*op != "acquire" && *op != "release"))
        throw HelperError::badRequest("lease op is acquire or release");
    return LeaseArgs{*op == "acquire", Args::requireString(args, "leaseId", 128)};
}

// The hello check: a protocol the broker names must be ours.
void checkHello(const Json& args) {
    const Json* wanted = Args::member(args, "protocol");
    if (wanted == nullptr) return;
    auto version = Args::asInt(wanted);
    if (!version || *version != protocolVersion)
        throw HelperError(ErrorCode::protocolMismatch,
                          "this helper speaks protocol " + std::to_string(protocolVersion),
                          ResultStatus::refused, {{"helper", protocolVersion}});
}

// classify takes whatever it is given: a value of the wrong type counts as
// absent, like any missing one.
ClassifyArgs parseClassify(const Json& args) {
    auto text = [&](const char* key) { return Args::asString(Args::member(args, key)); };
    ClassifyInput input;
    input.actionType = text("actionType").value_or("press");
    input.role = text("role").value_or("button");
    input.name = text("name").value_or("");
    input.terminal = Args::asBool(Args::member(args, "terminal")).value_or(false);
    input.key = text("key");
    // A list that is not all strings counts as absent, like any wrong type.
    input.modifiers =
        Args::asStringList(Args::member(args, "modifiers")).value_or(std::vector<std::string>{});
    input.text = text("text");
    input.focusedRole = text("focusedRole");
    input.focusedName = text("focusedName");
    input.defaultButtonName = text("defaultButtonName");
    input.systemCalculator = false;
    return ClassifyArgs{std::move(input)};
}

ListWindowsArgs parseListWindows(const Json& args) {
    const Json* pid = Args::member(args, "pid");
    if (Args::isAbsent(pid)) return {};
    auto value = Args::asInt(pid);
    if (!value) throw HelperError::badRequest("pid must be an integer");
    // The listing takes a 32-bit pid; a wider one names no process.
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        throw HelperError::badRequest("pid must be a 32-bit integer");
    return ListWindowsArgs{static_cast<std::int32_t>(*value)};
}

}  // namespace

std::string_view wireName(Op op) {
    switch (op) {
        case Op::hello:
            return "hello";
        case Op::permissions:
            return "permissions";
        case Op::displays:
            return "displays";
        case Op::classify:
            return "classify";
        case Op::configure:
            return "configure";
        case Op::lease:
            return "lease";
        case Op::status:
            return "status";
        case Op::act:
            return "act";
        case Op::shutdown:
            return "shutdown";
        case Op::observe:
            return "observe";
        case Op::screenshot:
            return "screenshot";
        case Op::requestPermission:
            return "request_permission";
        case Op::listApps:
            return "list_apps";
        case Op::listWindows:
            return "list_windows";
        case Op::openApp:
            return "open_app";
        case Op::siteWatch:
            return "site_watch";
    }
    return {};
}

std::optional<Op> opFromWire(std::string_view name) {
    return enumFromWire<Op>(name);
}

void validate(Request& request, AppIdForm appIds) {
    const Json& args = request.args;
    switch (request.op) {
        case Op::hello:
            checkHello(args);
            request.arguments = NoArgs{};
            break;
        case Op::permissions:
        case Op::displays:
        case Op::status:
        case Op::shutdown:
        case Op::listApps:
            request.arguments = NoArgs{};
            break;
        case Op::classify:
            request.arguments = parseClassify(args);
            break;
        case Op::configure:
            request.arguments = parseConfigure(args);
            break;
        case Op::lease:
            request.arguments = parseLease(args);
            break;
        case Op::act:
            request.arguments = parseAct(args);
            break;
        case Op::observe: {
            ObserveArgs observe;
            observe.windowId = Args::requireString(args, "windowId", 64);
            observe.maxDepth = static_cast<int>(
                Args::optionalInt(args, "maxDepth", 1, 200).value_or(observe.maxDepth));
            observe.maxNodes = static_cast<int>(
                Args::optionalInt(args, "maxNodes", 1, 20000).value_or(observe.maxNodes));
            request.arguments = std::move(observe);
            break;
        }
        case Op::screenshot: {
            ScreenshotArgs shot;
            shot.windowId = Args::requireString(args, "windowId", 64);
            shot.maxWidth = static_cast<int>(
                Args::optionalInt(args, "maxWidth", 64, 8192).value_or(shot.maxWidth));
            request.arguments = std::move(shot);
            break;
        }
        case Op::requestPermission:
            request.arguments = RequestPermissionArgs{Args::requireString(args, "name", 64)};
            break;
        case Op::listWindows:
            request.arguments = parseListWindows(args);
            break;
        case Op::openApp:
            request.arguments = parseOpenApp(args, appIds);
            break;
        case Op::siteWatch: {
            auto on = Args::asBool(Args::member(args, "on"));
            if (!on) throw HelperError::badRequest("on must be true or false");
            request.arguments = SiteWatchArgs{*on};
            break;
        }
    }
}

ParseOutcome parseRequest(std::string_view line, AppIdForm appIds) {
    try {
        return parseChecked(line, appIds);
    } catch (...) {
        // Out of memory or a library surprise: still an answer, never a crash.
        return failure(std::nullopt, "a request is one JSON object per line");
    }
}

}  // namespace quill
