// Whether the session's screen is locked, and a watch that reports locking
// and unlocking: the session's screen saver (org.freedesktop.ScreenSaver:
// GetActive and its ActiveChanged signal) on the session bus, or logind's
// LockedHint where the session has one.
//
// Threads: the watch's signals arrive on a GLib main-loop thread of its own
// ("quillmere.lock-watch"), which calls the callback.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace quill::linux_desktop {

class ScreenLock {
  public:
    // Nothing when there is no session bus.
    static std::unique_ptr<ScreenLock> open();
    ~ScreenLock();
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

    // False when nothing can tell.
    bool locked(double timeoutSeconds = 0.5);
    // Calls onChange(true) on locking and onChange(false) on unlocking, on
    // the watch's thread.
    void watch(std::function<void(bool)> onChange);

  private:
    ScreenLock(GDBusConnection* connection, GMainContext* context);
    static void activeChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer self);
    GDBusConnection* connection;
    GMainContext* context;
    GMainLoop* loop;
    guint subscription = 0;
    std::mutex lock;  // guards onChange: set by watch(), read on the watch's thread
    std::function<void(bool)> onChange;
    std::thread thread;
};

}  // namespace quill::linux_desktop
