// The person's session on the Mac: the four privacy grants and the request
// that prompts for one, the screen lock and the watch that reports locking
// and unlocking as events, and the main run loop the platform calls back on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/desktop/desktop.h"
#include "mac/mac_services.h"

namespace quill::mac {

class MacSession {
  public:
    using EventSink = Desktop::EventSink;

    explicit MacSession(MacServices& services);

    PermissionReport permissions();
    PermissionReport requestPermission(const std::string& name);
    bool isScreenLocked();
    void setEventSink(EventSink sink);
    // `owner` keeps this session alive: once it is gone, the watch reports
    // nothing.
    void startLockWatch(const std::weak_ptr<const void>& owner);
    void runMainLoop();

  private:
    MacServices& services;

    std::mutex eventLock;  // guards onEvent: set on start-up, read by the lock watch's thread
    EventSink onEvent;

    std::vector<ObserverToken> observers;  // the lock watch's registrations, kept for life
};

}  // namespace quill::mac
