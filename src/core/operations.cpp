#include "core/operations.h"

#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/desktop/args.h"
#include "core/dispatcher.h"
#include "core/wire.h"

namespace quill {
namespace {

// --- the argument readers, one per operation that takes arguments ---

NoArgs readNoArgs(const Json&) {
    return {};
}

// A protocol the broker names must be ours.
NoArgs readHello(const Json& args) {
    const Json* wanted = Args::member(args, "protocol");
    if (wanted == nullptr) return {};
    auto version = Args::asInt(wanted);
    if (!version || *version != protocolVersion)
        throw HelperError(ErrorCode::protocolMismatch,
                          "this helper speaks protocol " + std::to_string(protocolVersion),
                          ResultStatus::refused, {{"helper", protocolVersion}});
    return {};
}

// classify takes whatever it is given: a value of the wrong type counts as
// absent, like any missing one.
ClassifyArgs readClassify(const Json& args) {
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

ConfigureArgs readConfigure(const Json& args) {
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

LeaseArgs readLease(const Json& args) {
    auto op = Args::asString(Args::member(args, "op"));
    if (!op || (*op != "acquire" && *op != "release"))
        throw HelperError::badRequest("lease op is acquire or release");
    return LeaseArgs{*op == "acquire", Args::requireString(args, "leaseId", 128)};
}

// An observation version argument, when present.
std::optional<std::string> version(const Json& args, const char* key) {
    auto text = Args::optionalString(args, key, 128);
    if (text && !matchesVersionPattern(*text))
        throw HelperError::badRequest(std::string(key) + " must look like o<epoch>-<16 hex>");
    return text;
}

// A reading's limits, as observe takes them.
void readLimits(const Json& args, int& maxDepth, int& maxNodes) {
    maxDepth = static_cast<int>(Args::optionalInt(args, "maxDepth", 1, 200).value_or(maxDepth));
    maxNodes = static_cast<int>(Args::optionalInt(args, "maxNodes", 1, 20000).value_or(maxNodes));
}

ObserveArgs readObserve(const Json& args) {
    ObserveArgs observe;
    observe.windowId = Args::requireString(args, "windowId", 64);
    observe.maxDepth =
        static_cast<int>(Args::optionalInt(args, "maxDepth", 1, 200).value_or(observe.maxDepth));
    observe.maxNodes =
        static_cast<int>(Args::optionalInt(args, "maxNodes", 1, 20000).value_or(observe.maxNodes));
    observe.settle = Args::optionalNumber(args, "settle", 0, maxSettle).value_or(0);
    observe.ifChanged = version(args, "ifChanged");
    return observe;
}

ScreenshotArgs readScreenshot(const Json& args) {
    ScreenshotArgs shot;
    shot.windowId = Args::requireString(args, "windowId", 64);
    shot.maxWidth =
        static_cast<int>(Args::optionalInt(args, "maxWidth", 64, 8192).value_or(shot.maxWidth));
    return shot;
}

RequestPermissionArgs readRequestPermission(const Json& args) {
    return RequestPermissionArgs{Args::requireString(args, "name", 64)};
}

ListWindowsArgs readListWindows(const Json& args) {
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

SiteWatchArgs readSiteWatch(const Json& args) {
    auto on = Args::asBool(Args::member(args, "on"));
    if (!on) throw HelperError::badRequest("on must be true or false");
    return SiteWatchArgs{*on};
}

FindArgs readFind(const Json& args) {
    FindArgs find;
    find.windowId = Args::requireString(args, "windowId", 64);
    find.query = ElementQuery::parse(Args::member(args, "query"), "query");
    find.maxResults =
        static_cast<int>(Args::optionalInt(args, "maxResults", 1, 200).value_or(find.maxResults));
    readLimits(args, find.maxDepth, find.maxNodes);
    return find;
}

WaitCondition readCondition(const Json* until) {
    if (until == nullptr || !until->is_object() || until->size() != 1)
        throw HelperError::badRequest(
            "until must hold one of element, elementGone, changedFrom, settled, window");
    // Copied out: items() hands out a proxy that holds the key only while it lives.
    const auto first = until->begin();
    const std::string key = first.key();
    const Json& value = first.value();
    WaitCondition condition;
    if (key == "element" || key == "elementGone") {
        condition.kind =
            key == "element" ? WaitCondition::Kind::element : WaitCondition::Kind::elementGone;
        condition.query = ElementQuery::parse(&value, "until." + key);
    } else if (key == "changedFrom") {
        condition.kind = WaitCondition::Kind::changedFrom;
        condition.version = version(*until, "changedFrom").value_or("");
        if (condition.version.empty())
            throw HelperError::badRequest("changedFrom must look like o<epoch>-<16 hex>");
    } else if (key == "settled") {
        if (value != true) throw HelperError::badRequest("settled must be true");
        condition.kind = WaitCondition::Kind::settled;
    } else if (key == "window") {
        condition.kind = WaitCondition::Kind::window;
        if (!value.is_object()) throw HelperError::badRequest("window must be an object");
        condition.pid = readListWindows(value).pid;
        condition.titleContains = Args::optionalString(value, "titleContains", 500);
        if (!condition.pid && !condition.titleContains)
            throw HelperError::badRequest("window needs pid or titleContains");
    } else {
        throw HelperError::badRequest(
            "until must hold one of element, elementGone, changedFrom, settled, window");
    }
    return condition;
}

WaitArgs readWait(const Json& args) {
    WaitArgs wait;
    wait.until = readCondition(Args::member(args, "until"));
    wait.windowId = Args::optionalString(args, "windowId", 64);
    if (wait.windowId && wait.windowId->empty()) wait.windowId.reset();
    if (!wait.windowId && wait.until.kind != WaitCondition::Kind::window)
        throw HelperError::badRequest("windowId must be a string of 1-64 characters");
    wait.timeout = Args::optionalNumber(args, "timeout", 0.1, 30).value_or(wait.timeout);
    readLimits(args, wait.maxDepth, wait.maxNodes);
    return wait;
}

// --- the binder ---

// One row: `read` makes the Args that `handle` takes. A reader may want the
// desktop's form of app ids; a handler of NoArgs takes nothing.
template <class ArgsType, auto read, auto handle>
Operation operationRow(std::string_view wireName) {
    return Operation{
        wireName,
        [](const Json& args, [[maybe_unused]] AppIdForm appIds) -> std::any {
            if constexpr (std::is_invocable_v<decltype(read), const Json&, AppIdForm>)
                return read(args, appIds);
            else
                return read(args);
        },
        [](Dispatcher& dispatcher, const Request& request) -> Json {
            const ArgsType* args = request.get<ArgsType>();
            if (args == nullptr)
                throw HelperError(ErrorCode::internal, "unhandled op", ResultStatus::refused);
            if constexpr (std::is_invocable_v<decltype(handle), Dispatcher&, const ArgsType&>)
                return std::invoke(handle, dispatcher, *args);
            else
                return std::invoke(handle, dispatcher);
        }};
}

// In Op's order: a row's position is its Op.
const Operation operationTable[] = {
    operationRow<NoArgs, readHello, &Dispatcher::helloResult>("hello"),
    operationRow<NoArgs, readNoArgs, &Dispatcher::permissions>("permissions"),
    operationRow<NoArgs, readNoArgs, &Dispatcher::displays>("displays"),
    operationRow<ClassifyArgs, readClassify, &Dispatcher::classify>("classify"),
    operationRow<ConfigureArgs, readConfigure, &Dispatcher::configure>("configure"),
    operationRow<LeaseArgs, readLease, &Dispatcher::lease>("lease"),
    operationRow<NoArgs, readNoArgs, &Dispatcher::status>("status"),
    operationRow<ActRequest, parseAct, &Dispatcher::act>("act"),
    operationRow<NoArgs, readNoArgs, &Dispatcher::shutdown>("shutdown"),
    operationRow<ObserveArgs, readObserve, &Dispatcher::observeOp>("observe"),
    operationRow<ScreenshotArgs, readScreenshot, &Dispatcher::screenshot>("screenshot"),
    operationRow<RequestPermissionArgs, readRequestPermission, &Dispatcher::requestPermission>(
        "request_permission"),
    operationRow<NoArgs, readNoArgs, &Dispatcher::listApps>("list_apps"),
    operationRow<ListWindowsArgs, readListWindows, &Dispatcher::listWindows>("list_windows"),
    operationRow<OpenAppRequest, parseOpenApp, &Dispatcher::openApp>("open_app"),
    operationRow<SiteWatchArgs, readSiteWatch, &Dispatcher::siteWatch>("site_watch"),
    operationRow<FindArgs, readFind, &Dispatcher::find>("find"),
    operationRow<WaitArgs, readWait, &Dispatcher::wait>("wait"),
};

}  // namespace

std::span<const Operation> operations() {
    return operationTable;
}

const Operation* operation(Op op) {
    const auto index = static_cast<std::size_t>(op);
    return index < std::size(operationTable) ? &operationTable[index] : nullptr;
}

}  // namespace quill
