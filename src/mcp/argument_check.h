// Checks a tool's arguments against the input schema the tool advertises, so
// that the schema a client sees is the one the server enforces. It reads the
// part of JSON Schema those schemas use: type, properties, required,
// additionalProperties (false), enum, minLength/maxLength (counted in
// characters as people see them), minimum/maximum, items, minItems/maxItems.
// The bounds are checked here alone: the schemas the clients see leave them
// out (tool_catalog). A property the tool does not require may be null, as
// OpenAI's strict form sends it, and then counts as absent.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/json.h"

namespace quill::mcp {

struct ArgumentProblem {
    std::string message;  // "action.clearedKinds is not an argument of this tool"
    bool unexpectedProperty = false;
};

// Nothing when `value` fits `schema`; else the first problem found.
std::optional<ArgumentProblem> checkArguments(const Json& schema, const Json& value);
// `value` without the null members that stand for absent ones.
Json presentArguments(const Json& schema, const Json& value);

}  // namespace quill::mcp
