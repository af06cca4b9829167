// Menu commands by their path of titles, pressed through the accessibility
// service without opening any menu on screen; and the search for an item in a
// list that a pop-up button opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "mac/ax.h"
#include "mac/found_window.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacMenus {
  public:
    explicit MacMenus(MacServices& services_) : services(services_) {}

    // Makes the window its app's main window, so the menu bar acts on it,
    // then presses the command.
    PerformOutcome menuIn(const FoundWindow& window, const std::vector<std::string>& path);
    PerformOutcome menu(const std::vector<std::string>& path, Pid pid);
    std::optional<Element> findMenuItem(const std::string& named, const Element& under);

  private:
    MacServices& services;
};

}  // namespace quill::mac
