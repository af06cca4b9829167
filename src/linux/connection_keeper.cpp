#include "linux/connection_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/desktop/log.h"

namespace quill::linux_desktop {
namespace {

// One message on the control socket; a "keep" carries the socket with it.
struct Message {
    std::uint32_t op;
    std::uint32_t unused;
    std::uint64_t id;
};
constexpr std::uint32_t keepOp = 1;
constexpr std::uint32_t releaseOp = 2;

// Sockets one keeping process holds at most; past that a new one is
// refused and stays with the helper.
constexpr int maxHeld = 4096;

struct Held {
    int fd;
    std::uint64_t id;
};

// The steps of keepSockets below, which run in the forked process and
// obey its rules: system calls only, on static or stack memory.

// Named, in a session of its own and with the control socket on fd 3.
void keeperTakeSession(int controlEnd) {
    ::prctl(PR_SET_NAME, "quillmere-keep", 0, 0, 0);
    // A Ctrl-C meant for the broker's terminal does not reach it.
    ::setsid();
    if (controlEnd != 3) ::dup2(controlEnd, 3);
}

// Nothing of the helper's stays open here: not the broker's pipes, whose
// end the broker waits for, nor anything else.
void keeperCloseInherited() {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
#ifdef SYS_close_range
    const bool closed = ::syscall(SYS_close_range, 4U, ~0U, 0U) == 0;
#else
    const bool closed = false;
#endif
    if (!closed) {
        rlimit limit{};
        const long top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? static_cast<long>(limit.rlim_cur)
                             : 65536;
        for (long fd = 4; fd < top; ++fd) ::close(static_cast<int>(fd));
    }
}

// Room for as many sockets as it holds at most.
void keeperRaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Lets go of the sockets whose app has closed its end; polled[i + 1]
// watches held[i]. From the back, so that removing one keeps the indexes
// of those not yet looked at.
void keeperDropClosedApps(const pollfd* polled, Held* held, int& count) {
    static char discard[4096];
    for (int i = count; i-- > 0;) {
        if (!polled[i + 1].revents) continue;
        const ssize_t got = ::read(held[i].fd, discard, sizeof discard);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
        ::close(held[i].fd);
        held[i] = held[--count];
    }
}

// Holds or lets go of a socket as the helper's message asks; `socket` is
// the one that came with it, or -1.
void keeperObey(const Message& message, int socket, Held* held, int& count) {
    if (message.op == keepOp && socket >= 0) {
        if (count < maxHeld)
            held[count++] = {socket, message.id};
        else
            ::close(socket);
    } else if (message.op == releaseOp) {
        if (socket >= 0) ::close(socket);
        for (int i = 0; i < count; ++i)
            if (held[i].id == message.id) {
                ::close(held[i].fd);
                held[i] = held[--count];
                break;
            }
    }
}

// Reads one message from the control socket and does what it asks. False
// once the helper has gone: fd 3 is then closed.
bool keeperTakeMessage(Held* held, int& count) {
    Message message{};
    iovec part{&message, sizeof message};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    const ssize_t got = ::recvmsg(3, &header, 0);
    if (got <= 0) {
        if (got < 0 && errno == EINTR) return true;
        ::close(3);
        return false;
    }
    int socket = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&socket, CMSG_DATA(c), sizeof socket);
    keeperObey(message, socket, held, count);
    return true;
}

// The keeping process. It was forked from a threaded one, so it only makes
// system calls: no allocation, no locks, no stdio.
[[noreturn]] void keepSockets(int controlEnd) {
    keeperTakeSession(controlEnd);
    keeperCloseInherited();
    keeperRaiseFileLimit();

    static pollfd polled[maxHeld + 1];
    static Held held[maxHeld];
    int count = 0;
    bool helperGone = false;
    for (;;) {
        if (helperGone && count == 0) ::_exit(0);
        polled[0] = {helperGone ? -1 : 3, POLLIN, 0};
        for (int i = 0; i < count; ++i) polled[i + 1] = {held[i].fd, POLLIN, 0};
        if (::poll(polled, static_cast<nfds_t>(count + 1), -1) < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        // The apps' ends first: a message may move the held sockets.
        keeperDropClosedApps(polled, held, count);
        if (polled[0].revents && !keeperTakeMessage(held, count)) helperGone = true;
    }
}

int socketOf(GDBusConnection* connection) {
    GIOStream* stream = g_dbus_connection_get_stream(connection);
    if (!G_IS_SOCKET_CONNECTION(stream)) return -1;
    return g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
}

void closeAndDrop(GDBusConnection* connection) {
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace

ConnectionKeeper::~ConnectionKeeper() {
    // The process keeps what it holds until the apps close their ends.
    if (control >= 0) ::close(control);
    for (auto& [id, connection] : held) closeAndDrop(connection);
}

bool ConnectionKeeper::startProcess() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Forked twice, so that the keeping process is nobody's child to reap.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        if (::fork() == 0) keepSockets(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    control = ends[0];
    return true;
}

bool ConnectionKeeper::sendToProcess(std::uint32_t op, std::uint64_t id, int socket) {
    if (control < 0 && (processFailed || !startProcess())) {
        processFailed = true;
        return false;
    }
    Message message{op, 0, id};
    iovec part{&message, sizeof message};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))]{};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (socket >= 0) {
        header.msg_control = space;
        header.msg_controllen = sizeof space;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &socket, sizeof socket);
    }
    if (::sendmsg(control, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message))
        return true;
    // The process has gone: what it held is closed; start another next time.
    log("the connection keeper has gone: " + std::string(std::strerror(errno)));
    ::close(control);
    control = -1;
    return false;
}

std::uint64_t ConnectionKeeper::keep(GDBusConnection* connection) {
    std::lock_guard guard(lock);
    const std::uint64_t id = ++lastId;
    const int socket = socketOf(connection);
    if (socket >= 0 && sendToProcess(keepOp, id, socket)) {
        // The process holds its own copy: closing ours leaves the app's end open.
        closeAndDrop(connection);
    } else {
        held[id] = connection;
    }
    return id;
}

void ConnectionKeeper::release(std::uint64_t id) {
    GDBusConnection* here = nullptr;
    {
        std::lock_guard guard(lock);
        auto found = held.find(id);
        if (found != held.end()) {
            here = found->second;
            held.erase(found);
        } else if (control >= 0) {
            sendToProcess(releaseOp, id, -1);
        }
    }
    if (here) closeAndDrop(here);
}

}  // namespace quill::linux_desktop
