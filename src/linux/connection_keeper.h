// Keeps the connections that carried an action open for as long as the
// action may still run in the app.
//
// Why: the accessibility bridge of GTK 3 (at-spi2-atk) runs an action inside
// the dispatch of the D-Bus message that asked for it. When the action runs
// a modal dialog (gtk_dialog_run), that dispatch stays open until the dialog
// closes. Meanwhile, at every key press, the bridge forwards the key to the
// registry from a nested main loop that dispatches each of its connections
// again, and a connection whose dispatch is already open blocks the app's
// thread for good (libdbus's dispatch lock) as soon as anything waits on it:
// a further call, or the news that the caller hung up. So the connection
// that carried the action stays open and silent until the action is over.
//
// The sockets are held by a small process of their own ("quillmere-keep"),
// started on first use, so that they stay open when the helper exits or
// crashes while a dialog it opened is still up: the person then types into
// that dialog. The process lets a socket go when the helper releases it or
// the app closes its end, and ends once the helper has gone and it holds
// nothing. Where no such process can be started, the connections stay in
// the helper.
//
// Threads: any thread may call in; `lock` guards the state below.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include <gio/gio.h>

namespace quill::linux_desktop {

class ConnectionKeeper {
  public:
    ConnectionKeeper() = default;
    ~ConnectionKeeper();
    ConnectionKeeper(const ConnectionKeeper&) = delete;
    ConnectionKeeper& operator=(const ConnectionKeeper&) = delete;

    // Takes the connection, which must not be used again: answers the id to
    // release it by.
    std::uint64_t keep(GDBusConnection* connection);
    // Lets the connection go: the app sees it closed.
    void release(std::uint64_t id);

  private:
    bool startProcess();                                                 // under lock
    bool sendToProcess(std::uint32_t op, std::uint64_t id, int socket);  // under lock

    std::mutex lock;
    int control = -1;  // our end of the socket pair to the process
    bool processFailed = false;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, GDBusConnection*> held;  // kept here, without the process
};

}  // namespace quill::linux_desktop
