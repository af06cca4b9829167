// A scene may shorten the helper's own time limits ("helperLimits"), so that
// tests through the sim binary run the platform's waits in a fraction of the
// time. The real helper has no such setting.
#pragma once

#include <string_view>

#include "mac/mac_desktop.h"

namespace quill::sim {

// The defaults, with the scene's "helperLimits" applied; throws SceneError.
mac::MacLimits helperLimits(std::string_view sceneJson);

}  // namespace quill::sim
