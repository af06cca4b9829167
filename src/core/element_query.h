// What find and wait look for in a window: any of an element's role, name,
// value, commit kind, focus, enabled state and offered action; every field
// given must hold. Names and values compare as the classifier reads labels
// (lower case, accelerators, ellipses and full-width forms left out), and a
// query's text need only be a part of the element's.
//
// A password field can be found by its role or name, never by its value,
// which no observation holds.
#pragma once

#include <optional>
#include <string>

#include "core/action_kind.h"
#include "core/desktop/json.h"
#include "core/desktop/observation.h"
#include "core/press_kinds.h"

namespace quill {

class ElementQuery {
  public:
    // The query object of a request; throws HelperError bad_request naming
    // `field`, the argument that held it.
    static ElementQuery parse(const Json* value, const std::string& field);

    // `kinds` belongs to the observation that holds `node`.
    bool matches(const RawNode& node, PressKinds& kinds) const;

    // Names and values as queries compare them.
    static std::string normalised(std::string_view text);

  private:
    std::optional<std::string> role;
    std::optional<std::string> name;   // normalised
    std::optional<std::string> value;  // normalised
    std::optional<ActionKind> commitKind;
    std::optional<bool> focused;
    std::optional<bool> enabled;
    std::optional<std::string> action;
};

}  // namespace quill
