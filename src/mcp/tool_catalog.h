// The tools the server offers, as a client lists them: names, descriptions,
// input schemas (which the server also enforces), the observation's output
// schema and truthful annotations. One row per tool.
#pragma once

#include <string>

#include "core/desktop/json.h"

namespace quill::mcp {

// The `tools` array of tools/list, in a fixed order.
const Json& toolList();
// The tool's input schema, or nullptr for a name that is no tool.
const Json* toolInputSchema(const std::string& name);

}  // namespace quill::mcp
