// The JSON value type of the whole core. nlohmann's default object is a
// std::map, so every object keeps its keys sorted in byte order, as the wire
// requires.
#pragma once

#include <nlohmann/json.hpp>

namespace quill {

using Json = nlohmann::json;

// An empty JSON object (not null), the usual starting point of a result.
inline Json jsonObject() {
    return Json::object();
}

}  // namespace quill
