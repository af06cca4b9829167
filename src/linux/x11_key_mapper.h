// Keycodes for keysyms during one key() or type() of the injector. A keysym
// on some key's first level is that key. Any other borrows a spare keycode
// (one without any keysym), remapped to it and given back as NoSymbol at the
// end. Apps look a keycode up when they read the event, not when it was
// sent: a keycode remapped again before the app has read the keys typed with
// it gives the wrong character (measured: one in 42 at 12 ms apart). So each
// keysym keeps its own keycode, and a keycode used since the app last read is
// remapped only after waiting for the app to read (`waitUntilRead`).
//
// Every remapping tells every client, the window manager too, to reread the
// keymap; openbox took over ten seconds to work through a few hundred of
// them. So the keysyms a text needs are mapped ahead, many at a time, one
// request per run of consecutive keycodes (`prepare`), and given back the
// same way.
//
// Threads: the injector's, on its connection, for the time of one call.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace quill::linux_desktop {

class X11KeyMapper {
  public:
    // Reads the keyboard mapping; `waitUntilRead` returns once the app with
    // the focus has read the keys sent so far.
    X11KeyMapper(::Display* display, std::function<void()> waitUntilRead);
    // Gives the spares back, as finish() does; errors are dropped.
    ~X11KeyMapper();
    X11KeyMapper(const X11KeyMapper&) = delete;
    X11KeyMapper& operator=(const X11KeyMapper&) = delete;

    // Whether a key types the keysym now, without a remapping.
    bool has(KeySym sym) const;
    // The keycode that types the keysym, remapping a spare when no key has
    // it; action_failed when there is no spare keycode.
    unsigned keycodeFor(KeySym sym);
    // Maps ahead, in as few requests as it can, the keysyms of `upcoming`
    // (in order) that no key has, while spares are free to take them. Spares
    // that hold a keysym still to come keep it. When every spare was used
    // since the app last read, it first waits for the app to read.
    void prepare(const std::vector<KeySym>& upcoming);
    // Gives the spare keycodes back, once the app has read what was typed.
    void finish();

  private:
    struct Spare {
        KeyCode code;
        KeySym sym = NoSymbol;
        bool usedSinceRead = false;
        std::uint64_t lastUse = 0;
    };

    // The spare used longest ago among those not used since the app last read.
    Spare* leastRecentlyUsedFree();
    // Sends the spares' keysyms to the server: one request per run of
    // consecutive keycodes.
    void write(std::vector<Spare*> changed);

    ::Display* d;
    std::function<void()> waitForApp;
    int minKeycode = 8, maxKeycode = 255, perKeycode = 1;
    std::map<KeySym, KeyCode> firstLevel;
    std::vector<Spare> spares;
    std::uint64_t uses = 0;
};

}  // namespace quill::linux_desktop
