// The open and save dialogs of Linux apps, the GTK file chooser: the folder
// goes into the chooser's location field, the file name into its name field.
// The dialog's Open or Save button is never pressed.
//
// Threads: the request queue only. The bus, the devices and the focus
// belong to the desktop and outlive this, as does the clock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "core/desktop/wait_clock.h"
#include "linux/atspi_bus.h"
#include "linux/atspi_tree.h"
#include "linux/found_window.h"
#include "linux/linux_focus.h"
#include "linux/linux_input_devices.h"
#include "linux/linux_limits.h"

namespace quill::linux_desktop {

// The chooser's text fields on screen: the name field, which a label names
// ("Name:"), and the location field, which has neither a label nor a name of
// its own (the search field is named "Search", in every language).
// Password fields are never among them.
struct ChooserField {
    ObjectRef ref;
    bool focused = false;
};
struct ChooserFields {
    std::optional<ObjectRef> name;
    std::vector<ChooserField> unlabelled;
};

class LinuxFileDialogs {
  public:
    // Its pauses and waits go by `clock`.
    LinuxFileDialogs(AtspiBus& bus, LinuxInputDevices& devices, LinuxFocus& focus,
                     const LinuxLimits& limits, WaitClock& clock);

    // Carries out a file_dialog step: the folder, then the file name.
    PerformOutcome fill(const Action& action, const ActContext& context, const FoundWindow& window);

  private:
    // The file chooser in the window, or a chooser dialog of the same app.
    struct FileChooser {
        ObjectRef ref;
        bool inWindow = false;  // in the window itself, not a dialog of its own
    };
    std::optional<FileChooser> fileChooserOf(AtspiTree& tree, const FoundWindow& window);
    // Types the folder into the location field and confirms it; the
    // interrupted outcome when asked to stop. `sent` turns true once the
    // dialog may have changed; `method` says how.
    std::optional<PerformOutcome> enterFolder(AtspiTree& tree, const Action& action,
                                              const ActContext& context, const FoundWindow& window,
                                              const FileChooser& chooser,
                                              const ChooserFields& fields, std::string& method,
                                              bool& sent);
    // Asks an open dialog for its location field (its "show_location"
    // action, or ctrl+L as a person would, unless a person's input came) and
    // waits for the field to show.
    ObjectRef requestLocation(AtspiTree& tree, const FoundWindow& window,
                              const FileChooser& chooser, const ChooserFields& fields,
                              std::string& method, const std::function<bool()>& shouldStop);

    AtspiBus& bus;
    LinuxInputDevices& devices;
    LinuxFocus& focus;
    const LinuxLimits& limits;
    WaitClock& clock;
};

}  // namespace quill::linux_desktop
