#include "linux/x11_input.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <thread>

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
#include "linux/x11_display.h"
#include "linux/x11_properties.h"

namespace quill::linux_desktop {
namespace {

constexpr X11KeyName table[] = {
    {"return", XK_Return},
    {"enter", XK_KP_Enter},
    {"tab", XK_Tab},
    {"space", XK_space},
    // As on a Mac keyboard, "delete" deletes to the left.
    {"delete", XK_BackSpace},
    {"backspace", XK_BackSpace},
    {"forwarddelete", XK_Delete},
    {"escape", XK_Escape},
    {"esc", XK_Escape},
    {"left", XK_Left},
    {"right", XK_Right},
    {"up", XK_Up},
    {"down", XK_Down},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},
    {"f1", XK_F1},
    {"f2", XK_F2},
    {"f3", XK_F3},
    {"f4", XK_F4},
    {"f5", XK_F5},
    {"f6", XK_F6},
    {"f7", XK_F7},
    {"f8", XK_F8},
    {"f9", XK_F9},
    {"f10", XK_F10},
    {"f11", XK_F11},
    {"f12", XK_F12},
    {"a", XK_a},
    {"b", XK_b},
    {"c", XK_c},
    {"d", XK_d},
    {"e", XK_e},
    {"f", XK_f},
    {"g", XK_g},
    {"h", XK_h},
    {"i", XK_i},
    {"j", XK_j},
    {"k", XK_k},
    {"l", XK_l},
    {"m", XK_m},
    {"n", XK_n},
    {"o", XK_o},
    {"p", XK_p},
    {"q", XK_q},
    {"r", XK_r},
    {"s", XK_s},
    {"t", XK_t},
    {"u", XK_u},
    {"v", XK_v},
    {"w", XK_w},
    {"x", XK_x},
    {"y", XK_y},
    {"z", XK_z},
    {"0", XK_0},
    {"1", XK_1},
    {"2", XK_2},
    {"3", XK_3},
    {"4", XK_4},
    {"5", XK_5},
    {"6", XK_6},
    {"7", XK_7},
    {"8", XK_8},
    {"9", XK_9},
    {"/", XK_slash},
    {".", XK_period},
};
static_assert(std::size(table) == 67);

// Masters are named after the helper's process: "quillmere-<pid>".
constexpr std::string_view masterPrefix = "quillmere-";

std::string masterName() {
    return std::string(masterPrefix) + std::to_string(getpid());
}

HelperError failed(std::string message) {
    return HelperError(ErrorCode::actionFailed, std::move(message), ResultStatus::failed);
}

struct Device {
    int id;
    int use;
    int attachment;
    std::string name;
};

std::vector<Device> devicesOf(::Display* d) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    std::vector<Device> out;
    for (int i = 0; i < count; ++i)
        out.push_back({info[i].deviceid, info[i].use, info[i].attachment, info[i].name});
    if (info) XIFreeDeviceInfo(info);
    return out;
}

// Removes a master pair, named by its pointer; its slaves float. The caller syncs.
void removeMaster(::Display* d, int masterPointer) {
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = masterPointer;
    remove.return_mode = XIFloating;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
}

// A helper that was killed leaves its master behind, a second pointer on the
// person's screen: masters of helpers no longer running are removed.
void removeOrphanMasters(::Display* d) {
    for (const auto& device : devicesOf(d)) {
        if (device.use != XIMasterPointer || !device.name.starts_with(masterPrefix)) continue;
        const std::string rest = device.name.substr(masterPrefix.size());
        const auto space = rest.find(' ');
        if (space == std::string::npos || rest.substr(space) != " pointer") continue;
        pid_t owner = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + space, owner);
        if (error != std::errc() || end != rest.data() + space || owner <= 0) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        removeMaster(d, device.id);
    }
    XSync(d, False);
}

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

std::span<const X11KeyName> x11KeyNames() {
    return table;
}

std::optional<unsigned long> x11KeySym(std::string_view lowerCaseName) {
    for (const auto& key : table)
        if (key.name == lowerCaseName) return key.keysym;
    return std::nullopt;
}

struct X11Injector::State {
    ::Display* d = nullptr;
    // Our master's XTEST slaves; none with plain XTest.
    XDevice* keyboard = nullptr;
    XDevice* pointer = nullptr;
    int masterPointer = 0;
    int masterKeyboard = 0;
    long pingToken = 0x71756c6c;  // each ping's own number
};

// Keycodes for keysyms during one key() or type(). A keysym on some key's
// first level is that key. Any other borrows a spare keycode (one without any
// keysym), remapped to it and given back as NoSymbol at the end. Apps look a
// keycode up when they read the event, not when it was sent: a keycode
// remapped again before the app has read the keys typed with it gives the
// wrong character (measured: one in 42 at 12 ms apart). So each keysym keeps
// its own keycode, and a keycode used since the app last read is remapped
// only after waiting for the app to read (`waitUntilRead`).
//
// Every remapping tells every client, the window manager too, to reread the
// keymap; openbox took over ten seconds to work through a few hundred of
// them. So the keysyms a text needs are mapped ahead, many at a time, one
// request per run of consecutive keycodes (`prepare`), and given back the same
// way.
class KeyMapper {
  public:
    KeyMapper(::Display* display, std::function<void()> waitUntilRead)
        : d(display), waitForApp(std::move(waitUntilRead)) {
        XDisplayKeycodes(d, &minKeycode, &maxKeycode);
        KeySym* syms =
            XGetKeyboardMapping(d, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
        if (!syms) return;
        for (int code = minKeycode; code <= maxKeycode; ++code) {
            const KeySym* row = syms + (code - minKeycode) * perKeycode;
            if (std::all_of(row, row + perKeycode, [](KeySym s) { return s == NoSymbol; }))
                spares.push_back(Spare{KeyCode(code)});
            else if (row[0] != NoSymbol)
                firstLevel.emplace(row[0], KeyCode(code));
        }
        XFree(syms);
    }
    ~KeyMapper() {
        try {
            finish();
        } catch (...) {
        }
    }
    KeyMapper(const KeyMapper&) = delete;
    KeyMapper& operator=(const KeyMapper&) = delete;

    // Whether a key types the keysym now, without a remapping.
    bool has(KeySym sym) const {
        return firstLevel.count(sym) != 0 ||
               std::any_of(spares.begin(), spares.end(),
                           [&](const Spare& s) { return s.sym == sym; });
    }

    unsigned keycodeFor(KeySym sym) {
        if (auto it = firstLevel.find(sym); it != firstLevel.end()) return it->second;
        ++uses;
        for (auto& spare : spares)
            if (spare.sym == sym) {
                spare.usedSinceRead = true;
                spare.lastUse = uses;
                return spare.code;
            }
        if (spares.empty()) throw failed("no spare keycode to type the character with");
        auto free = [&] {
            Spare* best = nullptr;
            for (auto& spare : spares)
                if (!spare.usedSinceRead && (!best || spare.lastUse < best->lastUse)) best = &spare;
            return best;
        };
        Spare* spare = free();
        if (!spare) {
            waitForApp();
            for (auto& s : spares) s.usedSinceRead = false;
            spare = free();
        }
        spare->sym = sym;
        spare->usedSinceRead = true;
        spare->lastUse = uses;
        write({spare});
        return spare->code;
    }

    // Maps ahead, in as few requests as it can, the keysyms of `upcoming`
    // (in order) that no key has, while spares are free to take them. Spares
    // that hold a keysym still to come keep it. When every spare was used
    // since the app last read, it first waits for the app to read.
    void prepare(const std::vector<KeySym>& upcoming) {
        std::vector<Spare*> changed, kept;
        auto in = [](const std::vector<Spare*>& list, const Spare* s) {
            return std::find(list.begin(), list.end(), s) != list.end();
        };
        auto freeSpare = [&] {
            Spare* best = nullptr;
            for (auto& s : spares)
                if (!s.usedSinceRead && !in(changed, &s) && !in(kept, &s) &&
                    (!best || s.lastUse < best->lastUse))
                    best = &s;
            return best;
        };
        for (KeySym sym : upcoming) {
            if (firstLevel.count(sym)) continue;
            auto held = std::find_if(spares.begin(), spares.end(),
                                     [&](const Spare& s) { return s.sym == sym; });
            if (held != spares.end()) {
                if (!in(kept, &*held) && !in(changed, &*held)) kept.push_back(&*held);
                continue;
            }
            Spare* spare = freeSpare();
            if (!spare && changed.empty()) {
                waitForApp();
                for (auto& s : spares) s.usedSinceRead = false;
                spare = freeSpare();
            }
            if (!spare) break;  // the rest once the app has read these
            spare->sym = sym;
            changed.push_back(spare);
        }
        write(changed);
    }

    // Gives the spare keycodes back, once the app has read what was typed.
    void finish() {
        bool remapped = false, unread = false;
        for (const auto& spare : spares) {
            remapped |= spare.sym != NoSymbol;
            unread |= spare.usedSinceRead;
        }
        if (!remapped) return;
        if (unread) waitForApp();
        std::vector<Spare*> given;
        for (auto& spare : spares) {
            if (spare.sym == NoSymbol) continue;
            spare.sym = NoSymbol;
            spare.usedSinceRead = false;
            given.push_back(&spare);
        }
        write(given);
        XSync(d, False);
    }

  private:
    struct Spare {
        KeyCode code;
        KeySym sym = NoSymbol;
        bool usedSinceRead = false;
        std::uint64_t lastUse = 0;
    };

    // Sends the spares' keysyms to the server: one request per run of
    // consecutive keycodes. Both levels hold the keysym: a lone upper-case
    // letter would otherwise be read as its lower case.
    void write(std::vector<Spare*> changed) {
        std::sort(changed.begin(), changed.end(),
                  [](const Spare* a, const Spare* b) { return a->code < b->code; });
        for (std::size_t i = 0; i < changed.size();) {
            std::size_t end = i + 1;
            while (end < changed.size() && changed[end]->code == changed[end - 1]->code + 1) ++end;
            std::vector<KeySym> rows;
            for (std::size_t k = i; k < end; ++k) rows.insert(rows.end(), 2, changed[k]->sym);
            XChangeKeyboardMapping(d, changed[i]->code, 2, rows.data(), static_cast<int>(end - i));
            i = end;
        }
    }

    ::Display* d;
    std::function<void()> waitForApp;
    int minKeycode = 8, maxKeycode = 255, perKeycode = 1;
    std::map<KeySym, KeyCode> firstLevel;
    std::vector<Spare> spares;
    std::uint64_t uses = 0;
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
    if (options.ownMaster) {
        int opcode = 0;
        int xiMajor = 2, xiMinor = 0;
        if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(d, &xiMajor, &xiMinor) != Success) {
            plain = "the X server has no XInput 2";
        } else {
            removeOrphanMasters(d);
            std::set<int> before;
            for (const auto& device : devicesOf(d)) before.insert(device.id);
            std::string name = masterName();
            XIAddMasterInfo add{};
            add.type = XIAddMaster;
            add.name = name.data();
            add.send_core = True;
            add.enable = True;
            XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
            XSync(d, False);
            const auto after = devicesOf(d);
            for (const auto& device : after)
                if (!before.count(device.id) && device.use == XIMasterPointer &&
                    device.name == name + " pointer") {
                    state->masterPointer = device.id;
                    state->masterKeyboard = device.attachment;
                }
            int keyboardSlave = 0, pointerSlave = 0;
            for (const auto& device : after) {
                if (device.use == XISlavePointer && device.attachment == state->masterPointer &&
                    device.name == name + " XTEST pointer")
                    pointerSlave = device.id;
                if (device.use == XISlaveKeyboard && device.attachment == state->masterKeyboard &&
                    device.name == name + " XTEST keyboard")
                    keyboardSlave = device.id;
            }
            if (keyboardSlave && pointerSlave) {
                state->keyboard = XOpenDevice(d, XID(keyboardSlave));
                state->pointer = XOpenDevice(d, XID(pointerSlave));
            }
            if (state->keyboard && state->pointer) {
                auto injector = std::unique_ptr<X11Injector>(
                    new X11Injector(std::move(state), std::move(options)));
                injector->devices_ = InjectionDevices{true, keyboardSlave, pointerSlave};
                return injector;
            }
            plain = "no master device of our own could be made";
            if (state->keyboard) XCloseDevice(d, state->keyboard);
            if (state->pointer) XCloseDevice(d, state->pointer);
            state->keyboard = state->pointer = nullptr;
            if (state->masterPointer) {
                removeMaster(d, state->masterPointer);
                XSync(d, False);
            }
            state->masterPointer = state->masterKeyboard = 0;
        }
    }
    if (fallback) *fallback = plain;
    return std::unique_ptr<X11Injector>(new X11Injector(std::move(state), std::move(options)));
}

X11Injector::X11Injector(std::unique_ptr<State> state, X11InjectorOptions options_)
    : x(std::move(state)), options(std::move(options_)) {}

X11Injector::~X11Injector() {
    ::Display* d = x->d;
    if (x->keyboard) XCloseDevice(d, x->keyboard);
    if (x->pointer) XCloseDevice(d, x->pointer);
    if (x->masterPointer) {
        removeMaster(d, x->masterPointer);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

TimePoint X11Injector::now() const {
    return options.now ? options.now() : Clock::now();
}

void X11Injector::sleep(double seconds) const {
    if (options.sleep)
        options.sleep(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TimePoint X11Injector::lastInjection() const {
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
    if (x->keyboard)
        XTestFakeDeviceKeyEvent(x->d, x->keyboard, keycode, down, nullptr, 0, CurrentTime);
    else
        XTestFakeKeyEvent(x->d, keycode, down, CurrentTime);
}

void X11Injector::moveTo(Point at) {
    const int xy[2] = {static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y))};
    injected(at);
    if (x->pointer)
        XTestFakeDeviceMotionEvent(x->d, x->pointer, False, 0, const_cast<int*>(xy), 2,
                                   CurrentTime);
    else
        XTestFakeMotionEvent(x->d, -1, xy[0], xy[1], CurrentTime);
    XFlush(x->d);
}

void X11Injector::pressButton(unsigned button, bool down) {
    injected(lastPoint());
    if (x->pointer)
        XTestFakeDeviceButtonEvent(x->d, x->pointer, button, down, nullptr, 0, CurrentTime);
    else
        XTestFakeButtonEvent(x->d, button, down, CurrentTime);
}

// Our master keyboard has a focus of its own: it follows the core keyboard's,
// which the window manager moves, before every key and typing.
void X11Injector::followFocus() {
    if (!x->masterKeyboard) return;
    Window core = None, ours = None;
    int revert = 0;
    XGetInputFocus(x->d, &core, &revert);
    XIGetFocus(x->d, x->masterKeyboard, &ours);
    if (ours != core) XISetFocus(x->d, x->masterKeyboard, core, CurrentTime);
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
    if (x->masterKeyboard)
        XIGetFocus(d, x->masterKeyboard, &focus);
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
    const TimePoint deadline = now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.timing.readWait));
    bool answered = false;
    while (!answered && now() < deadline) {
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
        KeyMapper keys(x->d, [this] { waitUntilRead(); });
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
                              const FocusGuard& guard) {
    KeyMapper keys(x->d, [this] { waitUntilRead(); });
    followFocus();
    std::size_t typed = 0;
    const std::vector<std::string> characters = graphemes(text);
    std::vector<KeySym> upcoming;
    std::vector<std::size_t> startOf;  // each character's first keysym in `upcoming`
    for (const std::string& c : characters) {
        startOf.push_back(upcoming.size());
        for (KeySym sym : keysymsOf(c)) upcoming.push_back(sym);
    }
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (shouldStop()) break;
        const bool moves = c == "\t" || c == "\n" || c == "\r" || c == "\r\n";
        if (moves && guard.beforeKey) guard.beforeKey();
        const std::vector<KeySym> syms = keysymsOf(c);
        if (!std::all_of(syms.begin(), syms.end(), [&](KeySym sym) { return keys.has(sym); })) {
            // A few keysyms past the spares' count: the mapper stops when none is free.
            keys.prepare(
                std::vector<KeySym>(upcoming.begin() + std::ptrdiff_t(startOf[i]), upcoming.end()));
        }
        for (KeySym sym : syms) {
            const unsigned code = keys.keycodeFor(sym);
            pressKey(code, true);
            pressKey(code, false);
        }
        XFlush(x->d);
        sleep(options.timing.typingPause);
        ++typed;
        if (moves && guard.afterKey) {
            waitUntilRead();
            if (!guard.afterKey()) break;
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
