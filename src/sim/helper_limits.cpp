#include "sim/helper_limits.h"

#include <utility>

#include "sim/scene_reader.h"

namespace quill::sim {

mac::MacLimits helperLimits(std::string_view sceneJson) {
    mac::MacLimits limits;
    Json document = parseScene(sceneJson);
    if (!document.is_object() || !document.contains("helperLimits")) return limits;
    SceneNode given(document["helperLimits"], "$.helperLimits");
    std::pair<const char*, double*> fields[] = {
        {"windowMessagingTimeout", &limits.windowMessagingTimeout},
        {"listingDeadline", &limits.listingDeadline},
        {"frontmostWait", &limits.frontmostWait},
        {"listWait", &limits.listWait},
        {"goToFolderWait", &limits.goToFolderWait},
        {"pathSettle", &limits.pathSettle},
        {"confirmSettle", &limits.confirmSettle},
        {"typingPause", &limits.input.typingPause},
        {"clickSettle", &limits.input.clickSettle},
        {"pollInterval", &limits.watch.pollInterval},
        {"siteInterval", &limits.sites.interval},
        {"captureDeadline", &limits.captureDeadline},
        {"launchDeadline", &limits.launchDeadline},
        {"windowDeadline", &limits.windowDeadline},
    };
    for (const auto& [key, value] : given.members()) {
        bool known = false;
        for (auto& [name, field] : fields)
            if (key == name) {
                *field = value.asSeconds();
                known = true;
            }
        if (!known) value.fail("unknown limit");
    }
    return limits;
}

}  // namespace quill::sim
