// A scene may shorten the helper's own time limits ("helperLimits"), so that
// tests through the sim binary run the platform's waits in a fraction of the
// time. The real helper has no such setting. The simulation reads the values
// only; whoever makes the helper knows which of its limits each name sets.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quill::sim {

// The scene's "helperLimits" in seconds, by name; a name not among `known` is
// refused, so a misspelt limit is never ignored. Throws SceneError.
std::map<std::string, double> helperLimits(std::string_view sceneJson,
                                           std::span<const std::string_view> known);

}  // namespace quill::sim
