// Filling the standard open and save panels: the folder is reached the way a
// person reaches it (the Go to Folder chord, the path, Return), the file name
// is set on the panel's name field directly. The panel's Open or Save button
// is never pressed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "mac/ax.h"
#include "mac/found_window.h"
#include "mac/injector.h"
#include "mac/mac_focus.h"
#include "mac/mac_limits.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacFileDialogs {
  public:
    MacFileDialogs(MacServices& services, const MacLimits& limits, Injector& injector,
                   MacFocus& focus);

    PerformOutcome fill(const Action& action, const FoundWindow& window, const ActContext& context);

  private:
    // A sheet on a document window, or the dialog window itself.
    Element panelOf(const FoundWindow& window);
    // Opens the Go to Folder box, types the folder and confirms it; the
    // outcome when the step was stopped on the way. `sent` turns true once
    // the chord went out.
    std::optional<PerformOutcome> goToFolder(const std::string& directory,
                                             const FoundWindow& window, const Element& panel,
                                             const ActContext& context, bool& sent);
    // Sets the name field and reads it back.
    Json setFileName(const Element& panel, const std::string& name);
    std::vector<Element> textFields(const Element& root);
    // The Go to Folder box: a field of the panel not among `before`, neither
    // the name field, a search field nor a password field; nothing when none
    // shows within the limit.
    std::optional<Element> waitForGoToField(const Element& window, const Element& panel,
                                            const std::vector<Element>& before);
    bool couldBePathBox(const Element& field);
    // Whether the box has its app's focus and is still inside the panel.
    bool boxHasTheFocus(const Element& box, const Element& panel);
    std::optional<Element> saveNameField(const Element& panel);

    MacServices& services;
    const MacLimits& limits;
    Injector& injector;
    MacFocus& focus;
};

}  // namespace quill::mac
