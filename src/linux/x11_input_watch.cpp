#include "linux/x11_input_watch.h"

#include <cerrno>
#include <cmath>
#include <map>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "core/desktop/threads.h"
#include "linux/x11_properties.h"

namespace quill::linux_desktop {
namespace {

double secondsBetween(SteadyPoint a, SteadyPoint b) {
    if (a == SteadyPoint::min()) return 1e9;  // nothing injected yet
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::optional<std::string> personsInput(const RawInput& input, const OwnInput& own,
                                        const std::function<std::optional<Point>()>& pointerAt,
                                        const X11InputWatchTiming& timing) {
    const double since = secondsBetween(own.lastInjection, input.at);
    if (own.devices.ownMaster) {
        if (input.sourceDevice == own.devices.keyboardSlave ||
            input.sourceDevice == own.devices.pointerSlave)
            return std::nullopt;
    } else if (input.fromXTest && since < timing.ownInputMargin) {
        return std::nullopt;
    }
    if (input.kind == RawInput::Kind::key) return "keyboard";
    if (input.kind == RawInput::Kind::motion && since < timing.echoWindow) {
        auto at = pointerAt();
        if (at && std::fabs(at->x - own.lastPoint.x) < timing.echoDistance &&
            std::fabs(at->y - own.lastPoint.y) < timing.echoDistance)
            return std::nullopt;
    }
    return "mouse";
}

struct X11InputWatch::Connection {
    ::Display* d = nullptr;
    int opcode = 0;             // XInputExtension's major opcode
    int wake[2] = {-1, -1};     // a byte written to wake[1] ends the thread's wait
    std::map<int, bool> xtest;  // device id: whether it is an XTEST device

    ~Connection() {
        if (d) XCloseDisplay(d);
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }

    bool isXTest(int device) {
        if (auto it = xtest.find(device); it != xtest.end()) return it->second;
        bool yes = false;
        Atom property = XInternAtom(d, "XTEST Device", True);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (property != None &&
            XIGetProperty(d, device, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                          &after, &data) == Success &&
            data) {
            yes = count > 0 && format == 8 && data[0] == 1;
            XFree(data);
        } else {
            int n = 0;
            XIDeviceInfo* info = XIQueryDevice(d, device, &n);
            if (info && n == 1)
                yes = std::string(info[0].name).find(" XTEST ") != std::string::npos;
            if (info) XIFreeDeviceInfo(info);
        }
        return xtest[device] = yes;
    }

    std::optional<Point> pointerOf(int master) {
        Window root = None, child = None;
        double rootX = 0, rootY = 0, winX = 0, winY = 0;
        XIButtonState buttons{};
        XIModifierState modifiers{};
        XIGroupState group{};
        const bool ok = XIQueryPointer(d, master, DefaultRootWindow(d), &root, &child, &rootX,
                                       &rootY, &winX, &winY, &buttons, &modifiers, &group);
        if (buttons.mask) XFree(buttons.mask);
        if (!ok) return std::nullopt;
        return Point{rootX, rootY};
    }
};

X11InputWatch::X11InputWatch(const X11Injector& injector_, Timing timing_,
                             std::function<SteadyPoint()> now_)
    : injector(injector_), timing(timing_), now(std::move(now_)) {
    if (!now) now = [] { return std::chrono::steady_clock::now(); };
}

X11InputWatch::~X11InputWatch() {
    stop();
}

bool X11InputWatch::start(std::function<void(const std::string&)> callback, std::string* why) {
    std::lock_guard guard(lock);
    if (thread.joinable()) {
        onHuman = std::move(callback);
        return true;
    }
    // Opened and selected here, so that the watch listens once start returns.
    auto c = std::make_shared<Connection>();
    c->d = XOpenDisplay(nullptr);
    if (!c->d) {
        if (why) *why = "cannot open the X display";
        return false;
    }
    XSetErrorHandler(ignoreErrors);
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(c->d, "XInputExtension", &c->opcode, &event, &error) ||
        XIQueryVersion(c->d, &major, &minor) != Success || (major == 2 && minor < 1)) {
        // Raw events name their source device from XInput 2.1 on.
        if (why) *why = "the X server has no XInput 2.1";
        return false;
    }
    unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(raw, XI_RawKeyPress);
    XISetMask(raw, XI_RawButtonPress);
    XISetMask(raw, XI_RawMotion);
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof raw, raw},
                            {XIAllDevices, sizeof hierarchy, hierarchy}};
    XISelectEvents(c->d, DefaultRootWindow(c->d), masks, 2);
    XSync(c->d, False);
    if (pipe2(c->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (why) *why = "cannot make the watch's wake-up pipe";
        return false;
    }
    onHuman = std::move(callback);
    connection = c;
    const std::uint64_t mine = ++generation;
    thread = std::thread([this, c, mine] {
        nameThisThread("quillmere.input-watch");
        run(c, mine);
    });
    return true;
}

void X11InputWatch::stop() {
    std::thread ending;
    std::shared_ptr<Connection> c;
    {
        std::lock_guard guard(lock);
        onHuman = nullptr;
        ++generation;  // the thread reports nothing more and leaves its loop
        ending = std::move(thread);
        c = std::move(connection);
    }
    if (c) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(c->wake[1], &byte, 1);
    }
    // Joined outside the lock: the thread may be reporting, which takes it.
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id())
        ending.join();
    else if (ending.joinable())
        ending.detach();  // stopped from onHuman: the thread ends after it returns
}

void X11InputWatch::report(const std::string& kind, std::uint64_t mine) {
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard guard(lock);
        if (generation != mine) return;
        callback = onHuman;
    }
    if (callback) callback(kind);
}

void X11InputWatch::run(std::shared_ptr<Connection> c, std::uint64_t mine) {
    ::Display* d = c->d;
    const InjectionDevices devices = injector.devices();
    auto stopped = [&] {
        std::lock_guard guard(lock);
        return generation != mine;
    };
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != c->opcode ||
                !XGetEventData(d, cookie))
                continue;
            if (cookie->evtype == XI_HierarchyChanged) {
                c->xtest.clear();  // device ids may be given to new devices
            } else {
                const auto* raw = static_cast<XIRawEvent*>(cookie->data);
                RawInput in;
                in.kind = cookie->evtype == XI_RawKeyPress      ? RawInput::Kind::key
                          : cookie->evtype == XI_RawButtonPress ? RawInput::Kind::button
                                                                : RawInput::Kind::motion;
                in.sourceDevice = raw->sourceid;
                in.fromXTest = !devices.ownMaster && c->isXTest(raw->sourceid);
                in.at = now();
                const int master = raw->deviceid;
                OwnInput own{devices, injector.lastInjection(), injector.lastPoint()};
                auto kind = personsInput(
                    in, own, [&] { return c->pointerOf(master); }, timing);
                XFreeEventData(d, cookie);
                if (kind) report(*kind, mine);
                continue;
            }
            XFreeEventData(d, cookie);
        }
        if (stopped()) return;
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {c->wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
}

}  // namespace quill::linux_desktop
