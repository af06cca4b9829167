// The active displays, each with its scale and, where a screen object matches
// it, the menu bar's height and the camera housing cut into its top edge.
#pragma once

#include <vector>

#include "core/desktop/records.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacDisplays {
  public:
    explicit MacDisplays(MacServices& services_) : services(services_) {}

    std::vector<Display> active();

  private:
    MacServices& services;
};

}  // namespace quill::mac
