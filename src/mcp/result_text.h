// What a model reads: short text forms of the helper's answers (an
// observation as an indented list of role, name, id and commit kind), and the
// step results as the model may see them, without the envelope's lease ids,
// idempotency keys and clearances, which this server keeps to itself.
#pragma once

#include <string>

#include "core/desktop/json.h"

namespace quill::mcp {

std::string observationText(const Json& observation);
std::string windowsText(const Json& listing);
std::string appsText(const Json& listing);

// A step result (act, open_app) without what the server keeps to itself.
Json stepView(const Json& result);
// One or two lines: what happened, and what the model can do next.
std::string stepText(const Json& result);

}  // namespace quill::mcp
