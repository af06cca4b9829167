// The platform-neutral roles the broker and the classifier speak of, from
// the accessibility service's native roles and subroles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::mac::Roles {

// Exact and case-sensitive; the subrole counts only for windows, radio
// buttons and check boxes. Anything unknown is "other".
std::string_view common(std::string_view role, const std::optional<std::string>& subrole);

}  // namespace quill::mac::Roles
