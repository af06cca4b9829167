// The actions on one element through its app's accessibility service:
// pressing it, setting its value, and selecting it or an item of the list it
// opens. Each reads back what it changed.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/desktop.h"
#include "mac/ax.h"
#include "mac/mac_limits.h"
#include "mac/mac_menus.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacElementActions {
  public:
    MacElementActions(MacServices& services, const MacLimits& limits, MacMenus& menus);

    PerformOutcome press(const Element& element);
    PerformOutcome setValue(const Element& element, const std::string& value);
    // Selects the element itself, or with a value the item of that name in
    // the list the element opens.
    PerformOutcome select(const Element& element, const std::optional<std::string>& value);

  private:
    PerformOutcome selectItself(const Element& element);
    // Opens the list and presses its item, which may take listWait to show.
    PerformOutcome chooseItem(const Element& element, const std::string& value);

    MacServices& services;
    const MacLimits& limits;
    MacMenus& menus;
};

}  // namespace quill::mac
