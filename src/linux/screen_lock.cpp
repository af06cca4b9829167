#include "linux/screen_lock.h"

#include "core/desktop/threads.h"
#include "linux/glib_loop.h"

namespace quill::linux_desktop {

void ScreenLock::activeChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    auto* watcher = static_cast<ScreenLock*>(self);
    std::function<void(bool)> callback;
    {
        std::lock_guard guard(watcher->lock);
        callback = watcher->onChange;
    }
    if (callback) callback(active != FALSE);
}

std::unique_ptr<ScreenLock> ScreenLock::open() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return nullptr;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_main_context_pop_thread_default(context);
    g_free(address);
    if (!connection) {
        g_main_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<ScreenLock>(new ScreenLock(connection, context));
}

ScreenLock::ScreenLock(GDBusConnection* connection_, GMainContext* context_)
    : connection(connection_), context(context_), loop(g_main_loop_new(context_, FALSE)) {
    // Subscribed from the loop's context before its thread owns it, so the
    // signals arrive on that thread; they are dropped until watch() is called.
    g_main_context_push_thread_default(context);
    subscription =
        g_dbus_connection_signal_subscribe(connection, nullptr, "org.freedesktop.ScreenSaver",
                                           "ActiveChanged", "/org/freedesktop/ScreenSaver", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, activeChanged, this, nullptr);
    g_main_context_pop_thread_default(context);
    thread = std::thread([this] {
        nameThisThread("quillmere.lock-watch");
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

ScreenLock::~ScreenLock() {
    quitLoop(loop, context);
    if (thread.joinable()) thread.join();
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_object_unref(connection);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

bool ScreenLock::locked(double timeoutSeconds) {
    const int timeoutMs = static_cast<int>(timeoutSeconds * 1000);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
    if (reply) {
        gboolean active = FALSE;
        g_variant_get(reply, "(b)", &active);
        g_variant_unref(reply);
        return active != FALSE;
    }
    // logind's hint for this session, where there is no screen saver.
    reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
    if (!reply) return false;
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool hinted = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) &&
                        g_variant_get_boolean(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
    return hinted;
}

void ScreenLock::watch(std::function<void(bool)> callback) {
    std::lock_guard guard(lock);
    onChange = std::move(callback);
}

}  // namespace quill::linux_desktop
