// The accessibility bus, spoken with GDBus. A synchronous D-Bus call costs
// about 300 µs, so calls are sent many at a time: callAll sends a whole batch
// at once and waits for every reply. One GLib main-loop thread of our own
// receives the replies; nothing here relies on libatspi's cache, which goes
// stale unless a main loop with listeners runs.
//
// Threads: callAll may be called from any thread; the replies arrive on the
// bus's own thread "quillmere.atspi", which only stores them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "linux/call_flow.h"
#include "linux/connection_keeper.h"

namespace quill::linux_desktop {

// A GVariant reference that is released when dropped.
class Variant {
  public:
    Variant() = default;
    // Takes a reference; a floating one is sunk.
    explicit Variant(GVariant* value) : value_(value ? g_variant_ref_sink(value) : nullptr) {}
    Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
    Variant(Variant&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
    Variant& operator=(Variant other) {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Variant() {
        if (value_) g_variant_unref(value_);
    }
    GVariant* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

  private:
    GVariant* value_ = nullptr;
};

struct Call {
    std::string destination;  // a bus name
    std::string path;
    std::string interface;
    std::string method;
    Variant arguments;  // a tuple, or empty
};

struct Reply {
    Variant value;                     // the reply's tuple
    std::optional<std::string> error;  // the D-Bus error's name and message
    bool timedOut = false;             // the error is that no reply came in time
};

class AtspiBus {
  public:
    // Connects to the accessibility bus named by the session bus's
    // org.a11y.Bus; nothing, with the reason, when it cannot.
    static std::unique_ptr<AtspiBus> connect(std::string* why);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Sends the calls a few at a time (see CallWindow) and waits for all
    // replies, each try bounded by `timeoutSeconds` from when it went out;
    // replies in the calls' order. Once `budgetPassed` (called on the bus's
    // thread) says the reading's time is up, no more calls go out.
    std::vector<Reply> callAll(const std::vector<Call>& calls, double timeoutSeconds,
                               std::function<bool()> budgetPassed = {});
    // How many calls of one batch may await their replies, and how often a
    // late one is tried again; for the batches that follow.
    void setFlow(CallFlow newFlow);
    Reply call(const Call& call, double timeoutSeconds);
    // The call, tried once however late its reply.
    Reply callOnce(const Call& call, double timeoutSeconds);
    // The call over a connection of the app's own (its application bus
    // address), made for this call. The connection is then kept open and
    // silent until releaseKept lets it go (see ConnectionKeeper): an action
    // may run a modal dialog inside the call, and the app must find nothing
    // more on that connection until it is over. Over the bus for an app that
    // has no such address (Qt, GTK 4), whose bridges do not hold a call's
    // connection while it runs.
    Reply callKept(const Call& call, double timeoutSeconds);
    // Lets go of the connections kept for this app's calls that were made
    // at least `olderThanSeconds` ago; the caller knows that no action of
    // theirs still runs.
    void releaseKept(const std::string& busName, double olderThanSeconds);

    // The unique name of our own connection, to leave it out of listings.
    std::string uniqueName() const;

  private:
    AtspiBus(GDBusConnection* connection, GMainContext* context);
    std::vector<Reply> run(const std::vector<Call>& calls, double timeoutSeconds, CallFlow flow,
                           std::function<bool()> budgetPassed);

    GDBusConnection* connection;
    GMainContext* context;
    GMainLoop* loop;
    std::thread thread;
    ConnectionKeeper keeper;
    std::mutex flowLock;  // guards flow: setFlow, and each batch as it starts, on any thread
    CallFlow flow;
    // The kept connections of each app, by its bus name: when each call was
    // made and the keeper's id. callKept and releaseKept, on any thread.
    // Their ages are the bus's own bookkeeping, on the machine's steady
    // clock: nothing waits on them, and a step of the wall clock must not let
    // go of a connection whose modal dialog still runs.
    struct Kept {
        std::chrono::steady_clock::time_point at;
        std::uint64_t id;
    };
    std::mutex keptLock;
    std::map<std::string, std::vector<Kept>> kept;
};

// Whether the session says accessibility is on (org.a11y.Status.IsEnabled).
std::optional<bool> accessibilityEnabled(std::string* why);

}  // namespace quill::linux_desktop
