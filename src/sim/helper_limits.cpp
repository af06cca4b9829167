#include "sim/helper_limits.h"

#include <algorithm>

#include "sim/scene_reader.h"

namespace quill::sim {

std::map<std::string, double> helperLimits(std::string_view sceneJson,
                                           std::span<const std::string_view> known) {
    std::map<std::string, double> limits;
    Json document = parseScene(sceneJson);
    if (!document.is_object() || !document.contains("helperLimits")) return limits;
    SceneNode given(document["helperLimits"], "$.helperLimits");
    for (const auto& [key, value] : given.members()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) value.fail("unknown limit");
        limits[key] = value.asSeconds();
    }
    return limits;
}

}  // namespace quill::sim
