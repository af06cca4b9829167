#include "linux/x11_input.h"

#include <algorithm>
#include <cmath>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/unistr.h>

#include "core/desktop/helper_error.h"
#include "core/desktop/text.h"
#include "linux/wait_deadline.h"
#include "linux/x11_display.h"
#include "linux/x11_input_master.h"
#include "linux/x11_key_mapper.h"
#include "linux/x11_properties.h"

namespace quill::linux_desktop {
namespace {

// The keysym of a code point: Latin-1 has its own, the rest are Unicode keysyms.
KeySym keysymOf(UChar32 c) {
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return KeySym(c);
    return KeySym(0x01000000 | c);
}

std::vector<KeySym> keysymsOf(const std::string& grapheme) {
    if (grapheme == "\n" || grapheme == "\r" || grapheme == "\r\n") return {XK_Return};
    if (grapheme == "\t") return {XK_Tab};
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(grapheme);
    std::vector<KeySym> out;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        out.push_back(keysymOf(s.char32At(i)));
    return out;
}

// Halves away from zero, then at most 50 lines either way.
int wheelLines(double amount) {
    double lines = std::round(amount);
    if (!std::isfinite(lines)) lines = amount > 0 ? 50 : -50;
    return static_cast<int>(std::clamp(lines, -50.0, 50.0));
}

}  // namespace

struct X11Injector::State {
    ::Display* d = nullptr;
    std::unique_ptr<X11InputMaster> master;  // none with plain XTest
    long pingToken = 0x71756c6c;             // each ping's own number

    // Our master's XTEST slaves; none with plain XTest.
    XDevice* keyboard() const { return master ? master->keyboard() : nullptr; }
    XDevice* pointer() const { return master ? master->pointer() : nullptr; }
    int masterKeyboard() const { return master ? master->masterKeyboardId() : 0; }
};

std::unique_ptr<X11Injector> X11Injector::open(std::string* why, X11InjectorOptions options,
                                               std::string* fallback) {
    ::Display* d = openX11Display(why);
    if (!d) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        if (why) *why = "the X server has no XTEST extension";
        XCloseDisplay(d);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->d = d;
    std::string plain;
    if (options.ownMaster) state->master = X11InputMaster::make(d, &plain);
    if (state->master) {
        const InjectionDevices devices{true, state->master->keyboardSlaveId(),
                                       state->master->pointerSlaveId()};
        auto injector =
            std::unique_ptr<X11Injector>(new X11Injector(std::move(state), std::move(options)));
        injector->devices_ = devices;
        return injector;
    }
    if (fallback) *fallback = plain;
    return std::unique_ptr<X11Injector>(new X11Injector(std::move(state), std::move(options)));
}

X11Injector::X11Injector(std::unique_ptr<State> state, X11InjectorOptions options_)
    : x(std::move(state)), options(std::move(options_)) {
    if (!options.clock) options.clock = std::make_shared<RealClock>();
}

X11Injector::~X11Injector() {
    x->master.reset();  // while the connection is open
    XCloseDisplay(x->d);
}

SteadyPoint X11Injector::now() const {
    return options.clock->steadyNow();
}

void X11Injector::sleep(double seconds) const {
    options.clock->sleep(seconds);
}

SteadyPoint X11Injector::lastInjection() const {
    std::lock_guard guard(lock);
    return lastInjection_;
}

Point X11Injector::lastPoint() const {
    std::lock_guard guard(lock);
    return lastPoint_;
}

void X11Injector::injected(std::optional<Point> point) {
    // Taken before the event is sent, so an echo never sees a later time than its event.
    std::lock_guard guard(lock);
    lastInjection_ = now();
    if (point) lastPoint_ = *point;
}

void X11Injector::pressKey(unsigned keycode, bool down) {
    injected(std::nullopt);
    if (x->keyboard())
        XTestFakeDeviceKeyEvent(x->d, x->keyboard(), keycode, down, nullptr, 0, CurrentTime);
    else
        XTestFakeKeyEvent(x->d, keycode, down, CurrentTime);
}

void X11Injector::moveTo(Point at) {
    const int xy[2] = {static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y))};
    injected(at);
    if (x->pointer())
        XTestFakeDeviceMotionEvent(x->d, x->pointer(), False, 0, const_cast<int*>(xy), 2,
                                   CurrentTime);
    else
        XTestFakeMotionEvent(x->d, -1, xy[0], xy[1], CurrentTime);
    XFlush(x->d);
}

void X11Injector::pressButton(unsigned button, bool down) {
    injected(lastPoint());
    if (x->pointer())
        XTestFakeDeviceButtonEvent(x->d, x->pointer(), button, down, nullptr, 0, CurrentTime);
    else
        XTestFakeButtonEvent(x->d, button, down, CurrentTime);
}

// Our master keyboard has a focus of its own: it follows the core keyboard's,
// which the window manager moves, before every key and typing.
void X11Injector::followFocus() {
    if (!x->masterKeyboard()) return;
    Window core = None, ours = None;
    int revert = 0;
    XGetInputFocus(x->d, &core, &revert);
    XIGetFocus(x->d, x->masterKeyboard(), &ours);
    if (ours != core) XISetFocus(x->d, x->masterKeyboard(), core, CurrentTime);
}

// Returns once the app holding the focus has read the events sent so far: it
// answers a _NET_WM_PING only after the key events before it. An app that does
// not take pings gets a fixed settle.
void X11Injector::waitUntilRead() {
    ::Display* d = x->d;
    XSync(d, False);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    Window focus = None;
    int revert = 0;
    if (x->masterKeyboard())
        XIGetFocus(d, x->masterKeyboard(), &focus);
    else
        XGetInputFocus(d, &focus, &revert);
    const Window root = DefaultRootWindow(d);
    Window target = None;
    for (Window w = focus; w != None && w != PointerRoot && w != root && target == None;) {
        Atom* list = nullptr;
        int count = 0;
        if (XGetWMProtocols(d, w, &list, &count)) {
            if (std::find(list, list + count, ping) != list + count) target = w;
            XFree(list);
        }
        Window parent = None, rootReturn = None, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &rootReturn, &parent, &children, &n)) break;
        if (children) XFree(children);
        w = parent;
    }
    if (target == None) {
        sleep(options.timing.readSettle);
        return;
    }
    const long token = ++x->pingToken;
    // The app sends the answer to the root window, for whoever listens there.
    XSelectInput(d, root, SubstructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = long(target);
    XSendEvent(d, target, False, NoEventMask, &event);
    XFlush(d);
    WaitDeadline deadline(*options.clock, options.timing.readWait);
    bool answered = false;
    while (!answered && !deadline.passed()) {
        XEvent got;
        while (!answered && XCheckTypedEvent(d, ClientMessage, &got))
            answered = got.xclient.message_type == protocols &&
                       Atom(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == token;
        if (!answered) sleep(options.timing.readPoll);
    }
    XSelectInput(d, root, NoEventMask);
    XSync(d, True);  // the root window's other events were never ours to read
}

void X11Injector::key(const std::string& name, const std::vector<std::string>& modifiers) {
    if (auto sym = x11KeySym(lowerCase(name))) {
        std::vector<KeySym> held;
        for (const auto& m : modifiers) {
            KeySym s = m == "cmd" || m == "ctrl" ? XK_Control_L
                       : m == "alt"              ? XK_Alt_L
                       : m == "shift"            ? XK_Shift_L
                                                 : NoSymbol;
            if (s != NoSymbol && std::find(held.begin(), held.end(), s) == held.end())
                held.push_back(s);
        }
        X11KeyMapper keys(x->d, [this] { waitUntilRead(); });
        std::vector<unsigned> codes;
        for (KeySym s : held) codes.push_back(keys.keycodeFor(s));
        const unsigned code = keys.keycodeFor(*sym);
        followFocus();
        for (unsigned c : codes) pressKey(c, true);
        pressKey(code, true);
        pressKey(code, false);
        for (auto c = codes.rbegin(); c != codes.rend(); ++c) pressKey(*c, false);
        XFlush(x->d);
        keys.finish();
        return;
    }
    const bool onlyShift = std::all_of(modifiers.begin(), modifiers.end(),
                                       [](const std::string& m) { return m == "shift"; });
    if (graphemeCount(name) == 1 && onlyShift) {
        type(name, [] { return false; });
        return;
    }
    throw HelperError(ErrorCode::actionUnsupported, "no key named " + name, ResultStatus::refused);
}

std::size_t X11Injector::type(const std::string& text, const std::function<bool()>& shouldStop,
                              const FocusGuard& guard, std::size_t keysPerRun,
                              std::optional<HelperError>* stoppedBy) {
    X11KeyMapper keys(x->d, [this] { waitUntilRead(); });
    followFocus();
    std::size_t typed = 0;
    const std::vector<std::string> characters = graphemes(text);
    std::vector<KeySym> upcoming;
    std::vector<std::size_t> startOf;  // each character's first keysym in `upcoming`
    for (const std::string& c : characters) {
        startOf.push_back(upcoming.size());
        for (KeySym sym : keysymsOf(c)) upcoming.push_back(sym);
    }
    auto stop = [&](std::optional<HelperError> why) {
        if (!why) return false;
        if (stoppedBy) *stoppedBy = std::move(why);
        return true;
    };
    std::size_t runLeft = 0;  // keys before the guard is asked again
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (shouldStop()) break;
        if (runLeft == 0 && guard.beforeKeys) {
            if (stop(guard.beforeKeys())) break;
            runLeft = std::max<std::size_t>(keysPerRun, 1);
        }
        const bool moves = c == "\t" || c == "\n" || c == "\r" || c == "\r\n";
        if ((moves || c == " ") && guard.beforePressingKey && stop(guard.beforePressingKey(c)))
            break;
        if (moves && guard.beforeKey) guard.beforeKey();
        const std::vector<KeySym> syms = keysymsOf(c);
        if (!std::all_of(syms.begin(), syms.end(), [&](KeySym sym) { return keys.has(sym); })) {
            // A few keysyms past the spares' count: the mapper stops when none is free.
            keys.prepare(
                std::vector<KeySym>(upcoming.begin() + std::ptrdiff_t(startOf[i]), upcoming.end()));
        }
        // A person's key may have come while the keycodes were prepared.
        if (shouldStop()) break;
        for (KeySym sym : syms) {
            const unsigned code = keys.keycodeFor(sym);
            pressKey(code, true);
            pressKey(code, false);
        }
        XFlush(x->d);
        sleep(options.timing.typingPause);
        ++typed;
        --runLeft;
        if (moves && guard.afterKey) {
            waitUntilRead();
            if (!guard.afterKey()) break;
            runLeft = 0;  // the keys after it are judged where the focus now is
        }
    }
    keys.finish();
    return typed;
}

bool X11Injector::click(Point at, const std::string& button, std::int64_t count,
                        const std::function<bool()>& shouldStop) {
    const unsigned number = button == "right" ? 3 : 1;
    moveTo(at);
    // The app sees the pointer arrive before the press.
    sleep(options.timing.clickSettle);
    if (shouldStop()) return false;
    for (std::int64_t i = 1; i <= count; ++i) {
        pressButton(number, true);
        pressButton(number, false);
        XFlush(x->d);
        if (i == count) return true;
        if (shouldStop()) return false;
    }
    return true;
}

void X11Injector::scroll(Point at, double dx, double dy) {
    moveTo(at);
    const int down = wheelLines(dy), right = wheelLines(dx);
    for (int i = 0; i < std::abs(down); ++i) {
        pressButton(down > 0 ? 5 : 4, true);
        pressButton(down > 0 ? 5 : 4, false);
    }
    for (int i = 0; i < std::abs(right); ++i) {
        pressButton(right > 0 ? 7 : 6, true);
        pressButton(right > 0 ? 7 : 6, false);
    }
    XFlush(x->d);
}

void X11Injector::verifyOwnsPoint(unsigned long window, std::int32_t pid, const Rect& frame,
                                  Point point) {
    ::Display* d = x->d;
    const Window root = DefaultRootWindow(d);
    auto stacking = longs(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // Top to bottom: the first window under the point takes the click.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const Window w = Window(*it);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (hasAtom(longs(d, w, "_NET_WM_STATE", XA_ATOM), d, "_NET_WM_STATE_HIDDEN")) continue;
        // The desktop's background lies under every window.
        if (hasAtom(longs(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM), d, "_NET_WM_WINDOW_TYPE_DESKTOP"))
            continue;
        int wx = 0, wy = 0;
        Window child = None;
        XTranslateCoordinates(d, w, root, 0, 0, &wx, &wy, &child);
        Rect bounds{double(wx), double(wy), double(attributes.width), double(attributes.height)};
        if (auto e = longs(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4)
            bounds = Rect{bounds.x - e[0], bounds.y - e[2], bounds.width + e[0] + e[1],
                          bounds.height + e[2] + e[3]};
        // A window that draws its own shadow takes no clicks there.
        if (auto e = longs(d, w, "_GTK_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4)
            bounds = Rect{bounds.x + e[0], bounds.y + e[2], bounds.width - e[0] - e[1],
                          bounds.height - e[2] - e[3]};
        if (!bounds.contains(point)) continue;
        if (w == window) return;
        // A dialog, pop-up or other window of the same app over its own window.
        auto owner = longs(d, w, "_NET_WM_PID", XA_CARDINAL);
        if (!owner.empty() && owner[0] == pid && frame.contains(point)) return;
        throw HelperError(ErrorCode::targetMismatch, "another window covers that point",
                          ResultStatus::refused);
    }
    throw HelperError(ErrorCode::targetMismatch, "no window at that point", ResultStatus::refused);
}

void X11Injector::activate(unsigned long window) {
    ::Display* d = x->d;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2, a pager: a request on a person's behalf, which window managers
    // honour without the focus-stealing checks they give apps.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
}

bool X11Injector::keyboardGrabbed() {
    ::Display* d = x->d;
    // Our connection's client pointer is the core pointer: this asks about
    // the core keyboard, the one a person types on.
    const int result =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) {
        XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        return false;
    }
    return result == AlreadyGrabbed || result == GrabFrozen;
}

}  // namespace quill::linux_desktop
