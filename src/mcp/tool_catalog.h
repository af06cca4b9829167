// The tools the server offers, as a client lists them: names, descriptions,
// input schemas, the observation's output schema and truthful annotations.
// One row per tool.
//
// Each tool has two schemas. The checked one holds the bounds (lengths,
// ranges, counts) and is what the server enforces. The advertised one is the
// same without those keywords, using only type, properties, required, enum,
// items, description and additionalProperties false: the part of JSON Schema
// that OpenAI's function calling, Anthropic's strict tool use and Gemini's
// parametersJsonSchema all accept, so that a client can forward it as it
// stands. Its descriptions name the bounds instead.
#pragma once

#include <string>

#include "core/desktop/json.h"

namespace quill::mcp {

enum class SchemaForm {
    plain,   // optional properties are left out of required
    strict,  // OpenAI's strict form: all are required, optional ones also take null
};

// The `tools` array of tools/list, in a fixed order.
const Json& toolList(SchemaForm form = SchemaForm::plain);
// The tool's checked input schema, or nullptr for a name that is no tool.
const Json* toolInputSchema(const std::string& name);
// The tool declares an outputSchema.
bool toolHasOutputSchema(const std::string& name);

}  // namespace quill::mcp
