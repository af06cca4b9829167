// A desktop with nothing on it, until a platform layer exists: no displays,
// apps or windows, every permission granted, and the running system's identity.
#pragma once

#include "core/desktop/desktop.h"

namespace quill {

class PlaceholderDesktop : public Desktop {
  public:
    PlaceholderDesktop();

    HelperInfo info() const override { return info_; }
    std::vector<std::string> capabilities() const override { return {}; }
    PermissionReport permissions() override;
    PermissionReport requestPermission(const std::string& name) override;
    std::vector<Display> displays() override { return {}; }
    std::vector<AppInfo> apps() override { return {}; }
    std::vector<WindowInfo> windows(std::optional<std::int32_t>) override { return {}; }
    RawSnapshot snapshot(const std::string& windowId, int, int) override;
    Screenshot screenshot(const std::string& windowId, int) override;
    bool isScreenLocked() override { return false; }
    bool isSecureDesktop() override { return false; }
    std::optional<std::string> injectionRefusal(const WindowInfo&) override { return std::nullopt; }
    PerformOutcome perform(const Action&, const ActContext&) override;
    void startInputWatch(std::function<void(const std::string&)>) override {}
    void stopInputWatch() override {}

  private:
    HelperInfo info_;
};

}  // namespace quill
