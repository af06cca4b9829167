#include "core/step_log.h"

#include <cmath>
#include <cstdio>

#include "core/desktop/log.h"
#include "core/desktop/text.h"
#include "core/envelope.h"

namespace quill {
namespace {

// Ids are the broker's or the helper's own, and short; a longer one is cut.
constexpr std::size_t idLimit = 40;
constexpr std::size_t menuItemLimit = 30;
constexpr std::size_t menuDepthShown = 6;

std::string safeId(std::string_view id) {
    return logSafe(id, idLimit);
}

std::string characters(const std::string& text) {
    const std::size_t n = graphemeCount(text);
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string stringAt(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A key alone, or with shift only, types the character it names: that is
// typed text, so only a key with a name of its own ("Return") or a shortcut
// is shown.
std::string keyText(const Action& action) {
    const std::string key = action.key.value_or("");
    bool shortcut = false;
    std::string modifiers;
    for (const auto& modifier : action.modifiers) {
        if (modifier != "shift") shortcut = true;
        modifiers += logSafe(modifier, 12) + "+";
    }
    if (graphemeCountAtMost(key, 1) && !shortcut) return "a character key";
    return modifiers + logSafe(key, 20);
}

std::string menuText(const std::vector<std::string>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size() && i < menuDepthShown; ++i)
        text += (i ? " > " : "") + StepLog::quoted(logSafe(path[i], menuItemLimit));
    if (path.size() > menuDepthShown) text += " > …";
    return text;
}

}  // namespace

std::string StepLog::quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : logSafe(name)) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string StepLog::action(const Action& action) {
    std::string text(wireName(action.type));
    switch (action.type) {
        case ActionType::press:
        case ActionType::focus:
        case ActionType::select:
            break;
        case ActionType::menu:
            if (action.menuPath) text += " " + menuText(*action.menuPath);
            break;
        case ActionType::key:
            text += " " + keyText(action);
            break;
        case ActionType::click:
            if (action.button != "left") text += " " + logSafe(action.button, 12);
            if (action.count > 1) text += " x" + std::to_string(action.count);
            if (action.point)
                text += " at " + number(action.point->x) + "," + number(action.point->y);
            break;
        case ActionType::scroll:
            text += " by " + number(action.dx) + "," + number(action.dy);
            break;
        case ActionType::setValue:
            if (action.value) text += " (" + characters(*action.value) + ")";
            break;
        case ActionType::fileDialog: {
            std::string parts;
            if (action.directory) parts = "a folder";
            if (action.fileName)
                parts += (parts.empty() ? "" : ", ") + std::string("a file name of ") +
                         characters(*action.fileName);
            text += " (" + parts + ")";
            break;
        }
        case ActionType::typeText:
            if (action.text) text += " (" + characters(*action.text) + ")";
            break;
    }
    return text;
}

std::string StepLog::ending(const Json& result) {
    std::string text = stringAt(result, "status");
    auto error = result.find("error");
    if (error != result.end() && error->is_object()) text += " (" + stringAt(*error, "code") + ")";
    // A step sent again is answered from memory; say so, or it reads as done twice.
    if (result.value("duplicate", false)) text += ", a repeat: nothing was done again";
    return text;
}

std::string StepLog::act(const ActRequest& request, const Json& result) {
    std::string line = "act " + safeId(request.envelope.stepId) + " " + action(request.action);
    const Json target = result.value("target", Json::object());
    const std::string role = stringAt(target, "role");
    const bool secure = result.contains("error") && result["error"].is_object() &&
                        stringAt(result["error"], "code") == wireName(ErrorCode::secureField);
    // A password field's own name is not shown either: only what it is.
    if (secure && !role.empty())
        line += " a password field";
    else if (!role.empty())
        line += " " + logSafe(role, 20) +
                (target.contains("name") ? " " + quoted(stringAt(target, "name")) : "");
    line += " in " + safeId(request.envelope.windowId);
    return line + ": " + stringAt(result, "kind") + ", " + ending(result);
}

std::optional<std::string> StepLog::answered(const Request& request, const Json& result) {
    switch (request.op) {
        case Op::act:
            return act(*request.get<ActRequest>(), result);
        case Op::openApp: {
            const auto& open = *request.get<OpenAppRequest>();
            return "open_app " + safeId(open.stepId) + " " + logSafe(open.bundleId) + ": " +
                   ending(result);
        }
        case Op::screenshot:
            return "screenshot " + safeId(request.get<ScreenshotArgs>()->windowId) + ": " +
                   std::to_string(result.value("width", 0)) + "x" +
                   std::to_string(result.value("height", 0));
        case Op::lease: {
            const auto& lease = *request.get<LeaseArgs>();
            const bool held = result.value("held", false);
            const std::string epoch = " (epoch " + std::to_string(result.value("epoch", 0)) + ")";
            if (lease.acquire) return "lease " + safeId(lease.leaseId) + " acquired" + epoch;
            return "lease " + safeId(lease.leaseId) + " release" +
                   (held ? ": another lease is held" : "d") + epoch;
        }
        case Op::siteWatch:
            return std::string("site watch ") + (request.get<SiteWatchArgs>()->on ? "on" : "off");
        case Op::configure:
            return "block list: " + std::to_string(result.value("blockedApps", 0)) + " apps";
        case Op::shutdown:
            return "shutdown";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> StepLog::failed(const Request& request, const HelperError& error) {
    const std::string code(wireName(error.code()));
    switch (request.op) {
        case Op::screenshot:
            return "screenshot " + safeId(request.get<ScreenshotArgs>()->windowId) + ": " +
                   std::string(wireName(error.status())) + " (" + code + ")";
        case Op::lease:
        case Op::siteWatch:
        case Op::configure:
            return std::string(wireName(request.op)) + ": " +
                   std::string(wireName(error.status())) + " (" + code + ")";
        default:
            return std::nullopt;
    }
}

std::string StepLog::received(const Request& request) {
    return "request " + safeId(request.id) + " " + std::string(wireName(request.op));
}

std::string StepLog::unreadable(const ParseFailure& failure) {
    return "request " + (failure.id ? safeId(*failure.id) : std::string("without an id")) +
           " refused (" + std::string(wireName(failure.error.code())) + ")";
}

std::string StepLog::humanInput(std::string_view source, std::string_view leaseId) {
    return "a person's " + logSafe(source, 12) + " input took over lease " + safeId(leaseId) +
           "; the agent's steps stop";
}

std::string StepLog::siteChanged(const std::optional<std::string>& host) {
    return "site: " + (host ? logSafe(*host) : std::string("none"));
}

std::string StepLog::desktopEvent(std::string_view name) {
    return "event " + logSafe(name, 30);
}

}  // namespace quill
