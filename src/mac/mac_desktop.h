// The macOS desktop: the Desktop interface on the accessibility service, the
// window server, synthetic events, an event tap and screen capture, all
// reached through MacServices. Every decision lives here, above the services,
// so the whole layer runs and is tested against the simulated desktop.
//
// The desktop holds the services, the limits and the injector, and hands each
// part of the work to a collaborator of its own that reaches them, and the
// other collaborators it needs, by reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "mac/ax.h"
#include "mac/found_window.h"
#include "mac/injector.h"
#include "mac/input_watch.h"
#include "mac/mac_app_opener.h"
#include "mac/mac_displays.h"
#include "mac/mac_element_actions.h"
#include "mac/mac_file_dialogs.h"
#include "mac/mac_focus.h"
#include "mac/mac_input_actions.h"
#include "mac/mac_inventory.h"
#include "mac/mac_limits.h"
#include "mac/mac_menus.h"
#include "mac/mac_pointer.h"
#include "mac/mac_services.h"
#include "mac/mac_session.h"
#include "mac/mac_window_snapshot.h"
#include "mac/site_reader.h"

namespace quill::mac {

class MacDesktop : public Desktop, public std::enable_shared_from_this<MacDesktop> {
  public:
    // Always held by a shared pointer: late window reads keep it alive.
    explicit MacDesktop(std::shared_ptr<MacServices> services, MacLimits limits = {});
    ~MacDesktop() override;
    // The collaborators hold references into the desktop.
    MacDesktop(const MacDesktop&) = delete;
    MacDesktop& operator=(const MacDesktop&) = delete;

    HelperInfo info() const override { return info_; }
    std::vector<std::string> capabilities() const override { return capabilities_; }
    PermissionReport permissions() override;
    PermissionReport requestPermission(const std::string& name) override;
    std::vector<Display> displays() override;
    std::vector<AppInfo> apps() override;
    std::vector<WindowInfo> windows(std::optional<std::int32_t> pid) override;
    WindowListing windowListing(std::optional<std::int32_t> pid) override;
    RawSnapshot snapshot(const std::string& windowId, int maxDepth, int maxNodes) override;
    Screenshot screenshot(const std::string& windowId, int maxWidth) override;
    std::optional<bool> holdsSecureField(const std::string& windowId) override;
    bool isScreenLocked() override;
    bool isSecureDesktop() override { return false; }
    std::optional<std::string> injectionRefusal(const WindowInfo&) override { return std::nullopt; }
    bool isSystemCalculator(const WindowInfo& window) override;
    PerformOutcome perform(const Action& action, const ActContext& context) override;
    OpenedApp openApp(const std::string& bundleId,
                      const std::function<bool()>& shouldStop) override;
    void startInputWatch(std::function<void(const std::string&)> onHuman) override;
    void stopInputWatch() override;
    void startSiteWatch(std::function<void(const std::optional<std::string>&)> onChange) override;
    void stopSiteWatch() override;
    void setEventSink(EventSink sink) override;
    void startLockWatch() override;
    void runMainLoop() override;

    // The collaborators, as tests and the other parts of the layer use them.
    MacInventory& inventory() { return inventory_; }
    MacFocus& focus() { return focus_; }
    MacPointer& pointer() { return pointer_; }
    MacMenus& menus() { return menus_; }
    MacElementActions& elementActions() { return elementActions_; }
    Injector& injector() { return injector_; }
    InputWatch& inputWatch();

    MacServices& services() { return *services_; }
    const MacLimits& limits() const { return limits_; }

  private:
    // The step's stop check, reading a polling watch's counts first.
    std::function<bool()> stopCheck(std::function<bool()> shouldStop);

    // In the order they are made: each collaborator after what it reaches.
    std::shared_ptr<MacServices> services_;
    MacLimits limits_;
    HelperInfo info_;
    std::vector<std::string> capabilities_;
    Injector injector_;
    MacDisplays displays_{*services_};
    MacInventory inventory_{*services_, limits_, displays_};
    MacSession session_{*services_};
    MacFocus focus_{*services_, limits_};
    MacPointer pointer_{*services_, limits_};
    MacMenus menus_{*services_};
    MacElementActions elementActions_{*services_, limits_, menus_};
    MacInputActions inputActions_{*services_, limits_, injector_, focus_, pointer_};
    MacFileDialogs fileDialogs_{*services_, limits_, injector_, focus_};
    MacAppOpener appOpener_{*services_, limits_, inventory_};
    MacWindowSnapshot windowSnapshot_{*services_, limits_};
    std::shared_ptr<InputWatch> watch;  // made on first use; used on the request queue only
    std::shared_ptr<SiteReader> sites;
};

}  // namespace quill::mac
