#include "linux/atspi_bus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/desktop/threads.h"
#include "linux/call_window.h"
#include "linux/glib_loop.h"

namespace quill::linux_desktop {
namespace {

std::string describe(GError* error) {
    std::string out = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return out;
}

// What one batch shares with the bus thread's callbacks.
struct Pending {
    std::mutex lock;  // guards the three below: the caller and the bus thread
    std::condition_variable done;
    std::vector<Reply> replies;
    std::size_t left = 0;
    std::uint64_t keptId = 0;  // a kept connection's, for callKept
};

// A flow-controlled batch, on the bus thread alone once handed over.
struct Batch {
    GDBusConnection* connection;
    std::vector<Call> calls;
    int timeoutMs;
    CallWindow window;
    std::shared_ptr<Pending> pending;
};

struct Slot {
    std::shared_ptr<Batch> batch;
    std::size_t index;
};

void sendSome(const std::shared_ptr<Batch>& batch);

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Slot> slot(static_cast<Slot*>(data));
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    Reply reply;
    if (value) {
        reply.value = Variant(value);
    } else {
        reply.timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        reply.error = describe(error);
    }
    if (value) g_variant_unref(value);  // Variant took its own reference
    slot->batch->window.answered(slot->index, std::move(reply));
    sendSome(slot->batch);
}

// Sends what the window lets go now; hands the replies over once all are in.
void sendSome(const std::shared_ptr<Batch>& batch) {
    for (std::size_t i : batch->window.toSend()) {
        const Call& c = batch->calls[i];
        g_dbus_connection_call(batch->connection, c.destination.c_str(), c.path.c_str(),
                               c.interface.c_str(), c.method.c_str(), c.arguments.get(), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, batch->timeoutMs, nullptr, replied,
                               new Slot{batch, i});
    }
    if (!batch->window.done()) return;
    Pending& pending = *batch->pending;
    {
        std::lock_guard guard(pending.lock);
        pending.replies = batch->window.take();
        pending.left = 0;
    }
    pending.done.notify_all();
}

gboolean startBatch(gpointer data) {
    std::unique_ptr<std::shared_ptr<Batch>> batch(static_cast<std::shared_ptr<Batch>*>(data));
    sendSome(*batch);
    return G_SOURCE_REMOVE;
}

GDBusConnection* sessionBus(std::string* why) {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session && why)
        *why = "no session bus: " + describe(error);
    else if (!session)
        describe(error);
    return session;
}

}  // namespace

std::optional<bool> accessibilityEnabled(std::string* why) {
    GDBusConnection* session = sessionBus(why);
    if (!session) return std::nullopt;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        if (why)
            *why = describe(error);
        else
            describe(error);
        return std::nullopt;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    std::optional<bool> enabled;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
        enabled = g_variant_get_boolean(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
    return enabled;
}

std::unique_ptr<AtspiBus> AtspiBus::connect(std::string* why) {
    GDBusConnection* session = sessionBus(why);
    if (!session) return nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        if (why)
            *why = "no accessibility bus: " + describe(error);
        else
            describe(error);
        return nullptr;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string where = address ? address : "";
    g_variant_unref(reply);

    // The connection's own signals and replies belong to our loop's context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_main_context_pop_thread_default(context);
    if (!connection) {
        g_main_context_unref(context);
        if (why)
            *why = "cannot reach the accessibility bus: " + describe(error);
        else
            describe(error);
        return nullptr;
    }
    return std::unique_ptr<AtspiBus>(new AtspiBus(connection, context));
}

AtspiBus::AtspiBus(GDBusConnection* connection_, GMainContext* context_)
    : connection(connection_), context(context_), loop(g_main_loop_new(context_, FALSE)) {
    thread = std::thread([this] {
        nameThisThread("quillmere.atspi");
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
}

AtspiBus::~AtspiBus() {
    quitLoop(loop, context);
    if (thread.joinable()) thread.join();
    g_object_unref(connection);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

std::string AtspiBus::uniqueName() const {
    const gchar* name = g_dbus_connection_get_unique_name(connection);
    return name ? name : "";
}

std::vector<Reply> AtspiBus::callAll(const std::vector<Call>& calls, double timeoutSeconds,
                                     std::function<bool()> budgetPassed) {
    CallFlow batchFlow;
    {
        std::lock_guard guard(flowLock);
        batchFlow = flow;
    }
    return run(calls, timeoutSeconds, batchFlow, std::move(budgetPassed));
}

Reply AtspiBus::callOnce(const Call& one, double timeoutSeconds) {
    return run({one}, timeoutSeconds, CallFlow{1, 0}, {}).front();
}

std::vector<Reply> AtspiBus::run(const std::vector<Call>& calls, double timeoutSeconds,
                                 CallFlow batchFlow, std::function<bool()> budgetPassed) {
    if (calls.empty()) return {};
    batchFlow.inFlight = std::max<std::size_t>(batchFlow.inFlight, 1);
    auto pending = std::make_shared<Pending>();
    pending->left = calls.size();
    const int timeoutMs = static_cast<int>(timeoutSeconds * 1000);
    // The calls are made on the bus thread, so their replies come back there.
    auto batch = std::make_shared<Batch>(
        Batch{connection, calls, timeoutMs,
              CallWindow(calls.size(), batchFlow, std::move(budgetPassed)), pending});
    g_main_context_invoke(context, startBatch, new std::shared_ptr<Batch>(batch));
    batch.reset();
    std::unique_lock guard(pending->lock);
    // GDBus ends every call by its own time limit, and the window sends the
    // next as each ends: this wait is only a backstop to them, so it stays on
    // the machine's steady clock as GDBus's limits do.
    const double waves = static_cast<double>(calls.size() / batchFlow.inFlight + 1) *
                         static_cast<double>(batchFlow.retries + 1);
    pending->done.wait_for(guard, std::chrono::duration<double>(waves * timeoutSeconds + 5),
                           [&] { return pending->left == 0; });
    std::vector<Reply> out = std::move(pending->replies);
    out.resize(calls.size());
    for (auto& reply : out)
        if (!reply.value && !reply.error) {
            reply.error = "no reply in time";
            reply.timedOut = true;
        }
    return out;
}

void AtspiBus::setFlow(CallFlow newFlow) {
    std::lock_guard guard(flowLock);
    flow = newFlow;
}

Reply AtspiBus::call(const Call& one, double timeoutSeconds) {
    return callAll({one}, timeoutSeconds).front();
}

namespace {

// One call over a connection of its own to the app, made on the bus thread;
// the connection then goes to the keeper.
struct Direct {
    Call call;
    std::string address;
    int timeoutMs;
    std::shared_ptr<Pending> pending;
    GCancellable* cancellable;
    ConnectionKeeper* keeper;
    std::uint64_t keptId = 0;  // once the call was sent
};

void finish(Direct* direct, Reply reply) {
    {
        std::lock_guard guard(direct->pending->lock);
        direct->pending->replies[0] = std::move(reply);
        direct->pending->keptId = direct->keptId;
        direct->pending->left = 0;
    }
    direct->pending->done.notify_all();
    g_object_unref(direct->cancellable);
    delete direct;
}

void directReplied(GObject* source, GAsyncResult* result, gpointer data) {
    auto* direct = static_cast<Direct*>(data);
    GDBusConnection* connection = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(connection, result, &error);
    Reply reply;
    if (value) {
        reply.value = Variant(value);
        g_variant_unref(value);
    } else {
        reply.error = describe(error);
    }
    // Whatever the reply said, the action may still run in the app: its
    // connection is never closed under it.
    direct->keptId = direct->keeper->keep(connection);
    finish(direct, std::move(reply));
}

void directConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* direct = static_cast<Direct*>(data);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!connection) {
        finish(direct, Reply{Variant(), "cannot reach the app: " + describe(error)});
        return;
    }
    const Call& c = direct->call;
    g_dbus_connection_call(connection, nullptr, c.path.c_str(), c.interface.c_str(),
                           c.method.c_str(), c.arguments.get(), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           direct->timeoutMs, nullptr, directReplied, direct);
}

gboolean connectDirect(gpointer data) {
    auto* direct = static_cast<Direct*>(data);
    g_dbus_connection_new_for_address(direct->address.c_str(),
                                      G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                      direct->cancellable, directConnected, direct);
    return G_SOURCE_REMOVE;
}

}  // namespace

Reply AtspiBus::callKept(const Call& one, double timeoutSeconds) {
    Reply where = call(Call{one.destination, "/org/a11y/atspi/accessible/root",
                            "org.a11y.atspi.Application", "GetApplicationBusAddress", Variant()},
                       timeoutSeconds);
    std::string address;
    if (where.value && g_variant_is_of_type(where.value.get(), G_VARIANT_TYPE("(s)"))) {
        const gchar* text = nullptr;
        g_variant_get(where.value.get(), "(&s)", &text);
        address = text ? text : "";
    }
    // Apps without a direct address (Qt) take the call over the bus.
    if (address.empty()) return call(one, timeoutSeconds);

    auto pending = std::make_shared<Pending>();
    pending->replies.resize(1);
    pending->left = 1;
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable);  // one for the bus thread, one for us
    const int timeoutMs = static_cast<int>(timeoutSeconds * 1000);
    g_main_context_invoke(context, connectDirect,
                          new Direct{one, address, timeoutMs, pending, cancellable, &keeper});
    std::unique_lock guard(pending->lock);
    // An app that never accepts the connection is given up at the limit: the
    // call's own time limit, which GDBus keeps for the call on the machine's
    // steady clock, so this wait does too.
    if (!pending->done.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                [&] { return pending->left == 0; })) {
        g_cancellable_cancel(cancellable);
        pending->done.wait_for(guard, std::chrono::duration<double>(timeoutSeconds + 5),
                               [&] { return pending->left == 0; });
    }
    g_object_unref(cancellable);
    Reply out = std::move(pending->replies[0]);
    if (!out.value && !out.error) out.error = "no reply in time";
    if (pending->keptId) {
        std::lock_guard keptGuard(keptLock);
        kept[one.destination].push_back(Kept{std::chrono::steady_clock::now(), pending->keptId});
    }
    return out;
}

void AtspiBus::releaseKept(const std::string& busName, double olderThanSeconds) {
    const auto before = std::chrono::steady_clock::now() -
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(olderThanSeconds));
    std::vector<std::uint64_t> going;
    {
        std::lock_guard guard(keptLock);
        auto found = kept.find(busName);
        if (found == kept.end()) return;
        std::erase_if(found->second, [&](const Kept& k) {
            if (k.at > before) return false;
            going.push_back(k.id);
            return true;
        });
        if (found->second.empty()) kept.erase(found);
    }
    for (std::uint64_t id : going) keeper.release(id);
}

}  // namespace quill::linux_desktop
