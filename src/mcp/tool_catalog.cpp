#include "mcp/tool_catalog.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quill::mcp {

namespace {

const char* const commitKinds[] = {
    "send_external", "money",           "publish", "delete",         "approve", "configure",
    "edit_record",   "notify_internal", "run_job", "internal_draft", "unknown"};

Json kindsEnum() {
    Json kinds = Json::array();
    for (const char* kind : commitKinds) kinds.push_back(kind);
    return kinds;
}

Json stringOf(std::size_t least, std::size_t most, const char* description) {
    return Json{{"type", "string"},
                {"minLength", least},
                {"maxLength", most},
                {"description", description}};
}

Json closedObject(Json properties, Json required) {
    return Json{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", std::move(required)},
                {"additionalProperties", false}};
}

Json windowIdArgument() {
    return stringOf(1, 64, "a window id from list_windows, such as \"w4711\"");
}

Json actionSchema() {
    Json properties{
        {"type",
         {{"type", "string"},
          {"enum",
           {"press", "focus", "select", "menu", "set_value", "key", "click", "scroll",
            "file_dialog", "type_text"}},
          {"description",
           "press, focus, select, menu and set_value act on an element through the "
           "accessibility interface; key, click, scroll, file_dialog and type_text send "
           "keyboard and mouse input"}}},
        {"elementId",
         {{"type", "string"}, {"maxLength", 64}, {"description", "an element id from observe"}}},
        {"value",
         {{"type", "string"},
          {"maxLength", 10000},
          {"description", "set_value: the new value; select: the item to choose"}}},
        {"text",
         {{"type", "string"},
          {"maxLength", 10000},
          {"description", "type_text: the text to type"}}},
        {"directory",
         {{"type", "string"},
          {"maxLength", 4096},
          {"description", "file_dialog: the folder to go to"}}},
        {"fileName",
         {{"type", "string"},
          {"maxLength", 1024},
          {"description", "file_dialog: the file name to fill in"}}},
        {"key",
         {{"type", "string"},
          {"maxLength", 32},
          {"description", "key: a key name such as return, tab, escape, a, 1"}}},
        {"modifiers",
         {{"type", "array"},
          {"items", {{"type", "string"}, {"enum", {"cmd", "ctrl", "alt", "shift"}}}},
          {"description", "key and click: modifier keys held down"}}},
        {"point",
         {{"type", "object"},
          {"properties", {{"x", {{"type", "number"}}}, {"y", {{"type", "number"}}}}},
          {"required", {"x", "y"}},
          {"additionalProperties", false},
          {"description", "click: a point relative to the window's top-left corner, in points"}}},
        {"menuPath",
         {{"type", "array"},
          {"items", {{"type", "string"}, {"minLength", 1}}},
          {"minItems", 1},
          {"maxItems", 8},
          {"description",
           "menu: the titles from the menu bar down, such as [\"File\", \"Save\"]"}}},
        {"button", {{"type", "string"}, {"enum", {"left", "right"}}}},
        {"count", {{"type", "integer"}, {"minimum", 1}, {"maximum", 3}}},
        {"dx", {{"type", "number"}, {"description", "scroll: lines to the right"}}},
        {"dy", {{"type", "number"}, {"description", "scroll: lines down"}}}};
    Json schema = closedObject(std::move(properties), {"type"});
    schema["description"] =
        "one action; it carries no clearance: commits are cleared by the person when this "
        "server asks them";
    return schema;
}

Json observationSchema() {
    Json rect{{"type", "object"},
              {"properties",
               {{"x", {{"type", "number"}}},
                {"y", {{"type", "number"}}},
                {"width", {{"type", "number"}}},
                {"height", {{"type", "number"}}}}},
              {"required", {"x", "y", "width", "height"}}};
    Json element{{"type", "object"},
                 {"properties",
                  {{"id", {{"type", "string"}}},
                   {"role", {{"type", "string"}}},
                   {"nativeRole", {{"type", "string"}}},
                   {"name", {{"type", "string"}}},
                   {"value", {{"type", "string"}}},
                   {"actions", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                   {"enabled", {{"type", "boolean"}}},
                   {"focused", {{"type", "boolean"}}},
                   {"selected", {{"type", "boolean"}}},
                   {"secure", {{"type", "boolean"}}},
                   {"defaultButton", {{"type", "boolean"}}},
                   {"frame", {{"$ref", "#/$defs/rect"}}},
                   {"commitKind", {{"type", "string"}, {"enum", kindsEnum()}}},
                   {"children", {{"type", "array"}, {"items", {{"$ref", "#/$defs/element"}}}}}}},
                 {"required", {"id", "role", "actions", "enabled", "secure"}}};
    return Json{{"type", "object"},
                {"properties",
                 {{"windowId", {{"type", "string"}}},
                  {"observationVersion", {{"type", "string"}}},
                  {"app", {{"type", "object"}}},
                  {"terminal", {{"type", "boolean"}}},
                  {"frame", {{"$ref", "#/$defs/rect"}}},
                  {"scale", {{"type", "number"}}},
                  {"secureFocus", {{"type", "boolean"}}},
                  {"containsSecureField", {{"type", "boolean"}}},
                  {"truncated", {{"type", "boolean"}}},
                  {"focusedElementId", {{"type", "string"}}},
                  {"root", {{"$ref", "#/$defs/element"}}}}},
                {"required", {"windowId", "observationVersion", "app", "root", "truncated"}},
                {"$defs", {{"rect", rect}, {"element", element}}}};
}

Json annotations(const char* title, bool readOnly, bool destructive, bool idempotent,
                 bool openWorld) {
    Json a{{"title", title}, {"readOnlyHint", readOnly}, {"openWorldHint", openWorld}};
    if (!readOnly) {
        a["destructiveHint"] = destructive;
        a["idempotentHint"] = idempotent;
    }
    return a;
}

Json toolRow(const char* name, const char* title, const char* description, Json inputSchema,
             Json annotationsObject) {
    return Json{{"name", name},
                {"title", title},
                {"description", description},
                {"inputSchema", std::move(inputSchema)},
                {"annotations", std::move(annotationsObject)}};
}

Json buildTools() {
    Json tools = Json::array();
    tools.push_back(
        toolRow("desktop_status", "Desktop status",
                "What the desktop helper is, which permissions it has, whether the agent holds the "
                "keyboard and mouse, whether the person took over (then call resume), and whether "
                "this client can ask the person to clear commits.",
                closedObject(Json::object(), Json::array()),
                annotations("Desktop status", true, false, true, false)));
    tools.push_back(toolRow("list_apps", "List apps",
                            "The running apps, with which are blocked or terminals.",
                            closedObject(Json::object(), Json::array()),
                            annotations("List apps", true, false, true, false)));
    tools.push_back(toolRow(
        "list_windows", "List windows",
        "The windows on screen with their ids (\"w4711\"), titles and apps. Start here: "
        "every other tool names a window by its id.",
        closedObject(
            {{"pid", {{"type", "integer"}, {"description", "only this process's windows"}}}},
            Json::array()),
        annotations("List windows", true, false, true, false)));
    Json observe = toolRow(
        "observe", "Observe a window",
        "Reads a window's accessibility tree: every element with its role, name, id and, for "
        "pressable controls, the commit kind pressing it would have (send_external, money, "
        "delete, ...). Plan each act on the observationVersion and element ids of a fresh "
        "observe. Password fields show no value.",
        closedObject({{"windowId", windowIdArgument()},
                      {"maxDepth", {{"type", "integer"}, {"minimum", 1}, {"maximum", 200}}},
                      {"maxNodes", {{"type", "integer"}, {"minimum", 1}, {"maximum", 20000}}}},
                     {"windowId"}),
        annotations("Observe a window", true, false, true, false));
    observe["outputSchema"] = observationSchema();
    tools.push_back(std::move(observe));
    tools.push_back(toolRow(
        "screenshot", "Screenshot of a window",
        "Captures one window as a PNG image, with the observationVersion it shows. A window "
        "that shows a password field is never captured.",
        closedObject({{"windowId", windowIdArgument()},
                      {"maxWidth", {{"type", "integer"}, {"minimum", 64}, {"maximum", 8192}}}},
                     {"windowId"}),
        annotations("Screenshot of a window", true, false, true, false)));
    tools.push_back(toolRow(
        "act", "Act in a window",
        "Carries out one UI action in a window, planned on an observation: press, focus, "
        "select, menu, set_value, key, click, scroll, file_dialog or type_text. Steps that "
        "would commit something (send, pay, delete, publish, ...) are cleared by the person "
        "alone: this server asks them, and nothing you pass can clear a step. If the person "
        "declines, do not retry; ask them what they want. If the person takes over the "
        "keyboard or mouse, every step is refused until resume.",
        closedObject(
            {{"windowId", windowIdArgument()},
             {"observationVersion",
              stringOf(1, 128, "the observationVersion of the observe the step is planned on")},
             {"action", actionSchema()}},
            {"windowId", "observationVersion", "action"}),
        annotations("Act in a window", false, true, false, true)));
    tools.push_back(
        toolRow("open_app", "Open an app",
                "Opens an installed app by its id (\"com.apple.Notes\", \"org.xfce.mousepad\"), or "
                "brings it forward. The person is always asked first.",
                closedObject({{"bundleId", stringOf(1, 155, "the app's bundle or application id")}},
                             {"bundleId"}),
                annotations("Open an app", false, false, true, false)));
    tools.push_back(
        toolRow("resume", "Ask for the keyboard and mouse back",
                "After the person took over the keyboard or mouse, asks them whether the agent may "
                "take it back. Only their yes lets steps run again; observe again afterwards.",
                closedObject(Json::object(), Json::array()),
                annotations("Ask for the keyboard and mouse back", false, false, true, false)));
    return tools;
}

// Bounds go into the description: the model still learns them, and the
// server checks them (argument_check), while no provider sees a keyword it
// may refuse.
const char* const boundKeywords[] = {"minLength", "maxLength", "minimum",
                                     "maximum",   "minItems",  "maxItems"};

std::string boundsText(const Json& schema) {
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto found = schema.find(key);
        if (found == schema.end()) return std::nullopt;
        return found->dump();
    };
    auto range = [](std::optional<std::string> least, std::optional<std::string> most,
                    const std::string& unit) -> std::string {
        if (least && most) return *least + " to " + *most + unit;
        if (most) return "at most " + *most + unit;
        if (least) return "at least " + *least + unit;
        return "";
    };
    std::vector<std::string> parts;
    if (auto text = range(get("minLength"), get("maxLength"), " characters"); !text.empty())
        parts.push_back(text);
    if (auto text = range(get("minimum"), get("maximum"), ""); !text.empty()) parts.push_back(text);
    if (auto text = range(get("minItems"), get("maxItems"), " items"); !text.empty())
        parts.push_back(text);
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

// OpenAI's strict form: every property is listed as required, and one the
// tool does not need takes null as well.
Json nullable(Json schema) {
    if (auto type = schema.find("type"); type != schema.end() && type->is_string())
        *type = Json::array({*type, "null"});
    if (auto choices = schema.find("enum"); choices != schema.end()) choices->push_back(nullptr);
    return schema;
}

Json advertised(const Json& schema, SchemaForm form) {
    Json out = schema;
    const std::string bounds = boundsText(schema);
    for (const char* key : boundKeywords) out.erase(key);
    if (!bounds.empty()) {
        std::string description = out.value("description", std::string());
        out["description"] = description.empty() ? bounds : description + " (" + bounds + ")";
    }
    if (auto items = out.find("items"); items != out.end()) *items = advertised(*items, form);
    if (auto properties = out.find("properties"); properties != out.end()) {
        const Json required = schema.value("required", Json::array());
        auto isRequired = [&](const std::string& key) {
            return std::find(required.begin(), required.end(), key) != required.end();
        };
        Json all = Json::array();
        for (auto& [key, member] : properties->items()) {
            member = advertised(member, form);
            if (form == SchemaForm::strict && !isRequired(key)) member = nullable(member);
            all.push_back(key);
        }
        if (form == SchemaForm::strict) out["required"] = all;
    }
    return out;
}

Json advertisedTools(SchemaForm form) {
    Json tools = buildTools();
    for (auto& tool : tools) tool["inputSchema"] = advertised(tool["inputSchema"], form);
    return tools;
}

}  // namespace

const Json& toolList(SchemaForm form) {
    static const Json plain = advertisedTools(SchemaForm::plain);
    static const Json strict = advertisedTools(SchemaForm::strict);
    return form == SchemaForm::strict ? strict : plain;
}

const Json* toolInputSchema(const std::string& name) {
    static const Json checked = buildTools();
    for (const auto& tool : checked)
        if (tool["name"] == name) return &tool["inputSchema"];
    return nullptr;
}

bool toolHasOutputSchema(const std::string& name) {
    for (const auto& tool : toolList())
        if (tool["name"] == name) return tool.contains("outputSchema");
    return false;
}

}  // namespace quill::mcp
