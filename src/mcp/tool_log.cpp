#include "mcp/tool_log.h"

#include "core/desktop/log.h"
#include "core/desktop/text.h"

namespace quill::mcp {
namespace {

std::string stringAt(const Json& object, const char* key) {
    if (!object.is_object()) return "";
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string inQuotes(std::string_view name) {
    std::string out = "\"";
    for (char c : logSafe(name)) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string characters(const Json& text) {
    const std::size_t n = graphemeCount(text.get<std::string>());
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

// "button \"Send\"", or "a password field", or nothing when the step named none.
std::string element(const Json& target, const Json& result) {
    const std::string role = stringAt(target, "role");
    if (role.empty()) return "";
    if (stringAt(result.value("error", Json::object()), "code") == "secure_field")
        return " a password field";
    return " " + logSafe(role, 20) +
           (target.contains("name") ? " " + inQuotes(stringAt(target, "name")) : "");
}

std::string stepId(const Json& result) {
    const std::string id = stringAt(result, "stepId");
    return id.empty() ? "" : " " + logSafe(id, 40);
}

}  // namespace

std::string ToolLog::action(const Json& action) {
    std::string text = logSafe(stringAt(action, "type"), 20);
    // Typed text and values are never shown, only their length.
    for (const char* key : {"text", "value"})
        if (action.is_object() && action.contains(key) && action[key].is_string())
            text += " (" + characters(action[key]) + ")";
    return text;
}

std::string ToolLog::step(std::string_view tool, const Json& arguments, const Json& result) {
    std::string line(tool);
    line += stepId(result);
    if (tool == "act")
        line += " " + action(arguments.value("action", Json::object())) +
                element(result.value("target", Json::object()), result);
    else if (tool == "open_app")
        line += " " + logSafe(stringAt(arguments, "bundleId"));
    line += ": ";
    if (const std::string kind = stringAt(result, "kind"); !kind.empty()) line += kind + ", ";
    line += stringAt(result, "status");
    if (const std::string code = stringAt(result.value("error", Json::object()), "code");
        !code.empty())
        line += " (" + code + ")";
    return line;
}

std::string ToolLog::question(const PendingStep& step) {
    switch (step.purpose) {
        case PendingStep::Purpose::resume:
            return "asking the person to give the keyboard and mouse back";
        case PendingStep::Purpose::openApp:
            return "asking the person: may the agent open " +
                   logSafe(stringAt(step.arguments, "bundleId")) + " (run_job)?";
        case PendingStep::Purpose::commit:
            break;
    }
    std::string line = "asking the person: may the agent " +
                       action(step.arguments.value("action", Json::object()));
    if (step.element.is_object())
        line += " " + logSafe(stringAt(step.element, "role"), 20) + " " +
                inQuotes(stringAt(step.element, "name"));
    if (const std::string app = stringAt(step.app, "bundleId"); !app.empty())
        line += " in " + logSafe(app);
    return line + " (" + logSafe(step.kind, 20) + ")?";
}

std::string ToolLog::cannotAsk(std::string_view tool, const Json& result, std::string_view kind) {
    return std::string(tool) + stepId(result) + ": a " + logSafe(kind, 20) +
           " step was refused: this client cannot ask the person (no elicitation)";
}

}  // namespace quill::mcp
