// Opening an app by bundle id: the launcher operations the core's open-app
// driver runs, on the workspace, the inventory and the accessibility service.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/desktop/open_app_driver.h"
#include "core/desktop/records.h"
#include "mac/mac_inventory.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacAppOpener {
  public:
    MacAppOpener(MacServices& services, const MacLimits& limits, MacInventory& inventory);

    // Window listings that outlive their deadline hold `keepAlive` until they
    // end. The launcher's operations run only while the driver does.
    OpenedApp open(const std::string& bundleId, const std::function<bool()>& shouldStop,
                   const std::shared_ptr<const void>& keepAlive);

  private:
    // Asks the workspace to open the app: in front, with no prompt for the
    // person and no recent item.
    void launch(const std::string& id, const AppLauncher::Completion& completion);

    MacServices& services;
    const MacLimits& limits;
    MacInventory& inventory;
};

}  // namespace quill::mac
