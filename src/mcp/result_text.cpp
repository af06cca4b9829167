#include "mcp/result_text.h"

#include "core/desktop/text.h"

namespace quill::mcp {

namespace {

std::string q(const Json& text) {
    return text.is_string() ? Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)
                            : std::string("\"\"");
}

std::string shortValue(const std::string& value) {
    if (graphemeCountAtMost(value, 60)) return value;
    return firstGraphemes(value, 59) + "…";
}

void elementLines(const Json& element, int depth, std::string& out) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += "- " + element.value("role", std::string("other"));
    if (auto name = element.find("name"); name != element.end()) line += " " + q(*name);
    line += " " + element.value("id", std::string());
    if (auto kind = element.find("commitKind"); kind != element.end())
        line += " [" + kind->get<std::string>() + "]";
    if (element.value("secure", false)) line += " (password field)";
    if (auto value = element.find("value"); value != element.end() && value->is_string() &&
                                            !value->get_ref<const std::string&>().empty())
        line += " value=" + q(shortValue(value->get<std::string>()));
    if (!element.value("enabled", true)) line += " (disabled)";
    if (element.value("focused", false)) line += " (focused)";
    out += line + "\n";
    // Children by reference: value() would copy every subtree at every level.
    auto children = element.find("children");
    if (children == element.end() || !children->is_array()) return;
    for (const auto& child : *children) elementLines(child, depth + 1, out);
}

std::string appName(const Json& app) {
    std::string name = app.value("name", std::string());
    std::string id = app.value("bundleId", std::string());
    if (name.empty()) return id;
    return id.empty() ? name : name + " (" + id + ")";
}

}  // namespace

std::string observationText(const Json& observation) {
    std::string out = "window " + observation.value("windowId", std::string()) + " of " +
                      appName(observation.value("app", Json::object())) + ", observationVersion " +
                      observation.value("observationVersion", std::string());
    if (observation.value("truncated", false)) out += " (truncated: raise maxDepth or maxNodes)";
    if (observation.value("terminal", false)) out += " (a terminal: every step is refused)";
    out += "\nrole \"name\" id [commit kind]\n";
    if (auto root = observation.find("root"); root != observation.end())
        elementLines(*root, 0, out);
    return out;
}

std::string windowsText(const Json& listing) {
    std::string out;
    for (const auto& window : listing.value("windows", Json::array())) {
        out += window.value("windowId", std::string()) + " " + q(window.value("title", Json(""))) +
               " – " + appName(window.value("app", Json::object()));
        if (window.value("focused", false)) out += ", focused";
        if (window.value("minimized", false)) out += ", minimized";
        if (window.value("blocked", false)) out += ", blocked";
        if (window.value("terminal", false)) out += ", terminal";
        out += "\n";
    }
    for (const auto& unread : listing.value("unread", Json::array()))
        out += "not read: " + appName(unread.value("app", Json::object())) + " (" +
               unread.value("reason", std::string()) + ")\n";
    if (out.empty()) out = "no windows\n";
    return out;
}

std::string appsText(const Json& listing) {
    std::string out;
    for (const auto& app : listing.value("apps", Json::array())) {
        out += appName(app.value("app", Json::object())) + ", pid " +
               std::to_string(app.value("pid", 0));
        if (app.value("frontmost", false)) out += ", frontmost";
        if (app.value("blocked", false)) out += ", blocked";
        if (app.value("terminal", false)) out += ", terminal";
        out += "\n";
    }
    if (out.empty()) out = "no apps\n";
    return out;
}

Json stepView(const Json& result) {
    Json view = result;
    for (const char* kept : {"runId", "stepId", "idempotencyKey", "policyVersion"})
        view.erase(kept);
    return view;
}

std::string stepText(const Json& result) {
    const std::string status = result.value("status", std::string());
    std::string out = status;
    const Json target = result.value("target", Json::object());
    if (target.contains("role"))
        out += ": " + target.value("role", std::string()) +
               (target.contains("name") ? " " + q(target["name"]) : std::string());
    if (result.contains("windowId") || target.contains("windowId"))
        out += " in " + target.value("windowId", std::string());
    out += " (" + result.value("kind", std::string()) + ")";
    if (auto error = result.find("error"); error != result.end())
        out += "\n" + error->value("code", std::string()) + ": " +
               error->value("message", std::string());
    if (auto after = result.find("after"); after != result.end())
        out += "\nthe window is now at observationVersion " +
               after->value("observationVersion", std::string());
    if (status == "uncertain")
        out += "\nit may or may not have taken effect: observe before going on";
    return out;
}

}  // namespace quill::mcp
