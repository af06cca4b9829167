// The tools' input schemas as providers take them when a client forwards
// them: OpenAI's function calling (and its strict form), Anthropic's strict
// tool use and Gemini's parametersJsonSchema all accept a schema built from
// type, properties, required, enum, items, description and
// additionalProperties false. The bounds the schemas leave out are the
// server's to check, with the messages a client would have given.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mcp/argument_check.h"
#include "mcp/tool_catalog.h"

namespace quill::mcp {
namespace {

const std::set<std::string> allowedKeywords{
    "type", "properties", "required", "enum", "items", "description", "additionalProperties"};
const std::set<std::string> jsonTypes{"object",  "array",   "string", "number",
                                      "integer", "boolean", "null"};

// Every problem found under `path`, one line each.
void collectProblems(const Json& schema, const std::string& path, SchemaForm form,
                     std::vector<std::string>& problems) {
    auto problem = [&](const std::string& text) { problems.push_back(path + ": " + text); };
    if (!schema.is_object()) return problem("is not an object");
    for (auto& [key, value] : schema.items())
        if (!allowedKeywords.count(key)) problem("uses " + key);
    auto type = schema.find("type");
    if (type == schema.end()) return problem("has no type");
    std::vector<std::string> types;
    if (type->is_string()) types.push_back(*type);
    if (type->is_array())
        for (const auto& t : *type) types.push_back(t.is_string() ? t.get<std::string>() : "?");
    if (types.empty()) problem("has a type that is neither a name nor a list of names");
    for (const auto& t : types)
        if (!jsonTypes.count(t)) problem("has the type " + t);
    if (auto description = schema.find("description");
        description != schema.end() && !description->is_string())
        problem("has a description that is no text");
    const bool isObject = std::find(types.begin(), types.end(), "object") != types.end();
    if (isObject) {
        if (schema.value("additionalProperties", Json(true)) != false)
            problem("is an object without additionalProperties false");
        auto properties = schema.find("properties");
        if (properties == schema.end() || !properties->is_object())
            return problem("is an object without properties");
        const Json required = schema.value("required", Json::array());
        for (const auto& name : required)
            if (!properties->contains(name.get<std::string>()))
                problem("requires " + name.get<std::string>() + ", which it does not define");
        for (auto& [name, member] : properties->items()) {
            const bool listed = std::find(required.begin(), required.end(), name) != required.end();
            if (form == SchemaForm::strict && !listed) problem(name + " is not required");
            collectProblems(member, path + "." + name, form, problems);
        }
    }
    if (auto items = schema.find("items"); items != schema.end())
        collectProblems(*items, path + "[]", form, problems);
}

TEST(McpToolSchemas, EveryInputSchemaUsesOnlyWhatEveryProviderAccepts) {
    for (SchemaForm form : {SchemaForm::plain, SchemaForm::strict}) {
        SCOPED_TRACE(form == SchemaForm::strict ? "strict" : "plain");
        for (const auto& tool : toolList(form)) {
            std::vector<std::string> problems;
            collectProblems(tool["inputSchema"], tool["name"], form, problems);
            // The top level of every tool is an object, as all three ask.
            EXPECT_EQ(tool["inputSchema"]["type"], "object") << tool["name"];
            for (const auto& p : problems) ADD_FAILURE() << p;
        }
    }
}

// In the strict form a property the tool does not need is still listed as
// required, and takes null, which the server reads as absent.
TEST(McpToolSchemas, TheStrictFormMakesOptionalPropertiesNullable) {
    const Json* plainAct = nullptr;
    const Json* strictAct = nullptr;
    for (const auto& tool : toolList(SchemaForm::plain))
        if (tool["name"] == "act") plainAct = &tool["inputSchema"];
    for (const auto& tool : toolList(SchemaForm::strict))
        if (tool["name"] == "act") strictAct = &tool["inputSchema"];
    ASSERT_TRUE(plainAct && strictAct);
    const Json& action = (*strictAct)["properties"]["action"];
    EXPECT_EQ(action["properties"]["type"]["type"], "string");  // required: no null
    EXPECT_EQ(action["properties"]["text"]["type"], Json::array({"string", "null"}));
    const Json button = action["properties"]["button"];
    EXPECT_EQ(button["type"], Json::array({"string", "null"}));
    EXPECT_NE(std::find(button["enum"].begin(), button["enum"].end(), nullptr),
              button["enum"].end());
    EXPECT_EQ((*plainAct)["properties"]["action"]["required"], Json::array({"type"}));

    Json arguments{{"windowId", "w1"},
                   {"observationVersion", "o1-0123456789abcdef"},
                   {"action",
                    {{"type", "press"},
                     {"elementId", "e1"},
                     {"text", nullptr},
                     {"point", nullptr},
                     {"modifiers", nullptr}}}};
    const Json& checked = *toolInputSchema("act");
    EXPECT_FALSE(checkArguments(checked, arguments));
    EXPECT_EQ(presentArguments(checked, arguments)["action"],
              (Json{{"type", "press"}, {"elementId", "e1"}}));
    // A required property is no more optional for being null.
    arguments["action"]["type"] = nullptr;
    auto problem = checkArguments(checked, arguments);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, "action.type must be a string");
}

// The bounds left out of the advertised schemas: the server refuses with the
// same messages, and the descriptions tell the model the bounds.
TEST(McpToolSchemas, TheServerChecksTheBoundsTheSchemasLeaveOut) {
    Json act{{"windowId", "w1"},
             {"observationVersion", "o1-0123456789abcdef"},
             {"action", {{"type", "press"}}}};
    auto with = [](Json base, const std::string& key, Json value, bool inAction = false) {
        (inAction ? base["action"] : base)[key] = std::move(value);
        return base;
    };
    const struct {
        const char* tool;
        Json arguments;
        const char* message;
    } cases[] = {
        {"act", with(act, "windowId", ""), "windowId must have at least 1 characters"},
        {"act", with(act, "windowId", std::string(65, 'w')),
         "windowId must have at most 64 characters"},
        {"act", with(act, "text", std::string(10001, 't'), true),
         "action.text must have at most 10000 characters"},
        {"act", with(act, "count", 0, true), "action.count must be at least 1"},
        {"act", with(act, "count", 4, true), "action.count must be at most 3"},
        {"act", with(act, "menuPath", Json::array(), true),
         "action.menuPath must hold at least 1 items"},
        {"act", with(act, "menuPath", Json(std::vector<std::string>(9, "File")), true),
         "action.menuPath must hold at most 8 items"},
        {"act", with(act, "menuPath", Json::array({""}), true),
         "action.menuPath[0] must have at least 1 characters"},
        {"observe", Json{{"windowId", "w1"}, {"maxDepth", 0}}, "maxDepth must be at least 1"},
        {"observe", Json{{"windowId", "w1"}, {"maxNodes", 20001}},
         "maxNodes must be at most 20000"},
        {"screenshot", Json{{"windowId", "w1"}, {"maxWidth", 63}}, "maxWidth must be at least 64"},
        {"open_app", Json{{"bundleId", std::string(156, 'b')}},
         "bundleId must have at most 155 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto problem = checkArguments(*toolInputSchema(c.tool), c.arguments);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->message, c.message);
    }
    for (const auto& tool : toolList()) {
        if (tool["name"] != "observe") continue;
        const std::string description =
            tool["inputSchema"]["properties"]["maxDepth"]["description"];
        EXPECT_NE(description.find("1 to 200"), std::string::npos) << description;
    }
}

}  // namespace
}  // namespace quill::mcp
