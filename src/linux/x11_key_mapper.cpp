#include "linux/x11_key_mapper.h"

#include <algorithm>
#include <utility>

#include "core/desktop/helper_error.h"

namespace quill::linux_desktop {

X11KeyMapper::X11KeyMapper(::Display* display, std::function<void()> waitUntilRead)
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

X11KeyMapper::~X11KeyMapper() {
    try {
        finish();
    } catch (...) {
    }
}

bool X11KeyMapper::has(KeySym sym) const {
    return firstLevel.count(sym) != 0 ||
           std::any_of(spares.begin(), spares.end(), [&](const Spare& s) { return s.sym == sym; });
}

X11KeyMapper::Spare* X11KeyMapper::leastRecentlyUsedFree() {
    Spare* best = nullptr;
    for (auto& spare : spares)
        if (!spare.usedSinceRead && (!best || spare.lastUse < best->lastUse)) best = &spare;
    return best;
}

unsigned X11KeyMapper::keycodeFor(KeySym sym) {
    if (auto it = firstLevel.find(sym); it != firstLevel.end()) return it->second;
    ++uses;
    for (auto& spare : spares)
        if (spare.sym == sym) {
            spare.usedSinceRead = true;
            spare.lastUse = uses;
            return spare.code;
        }
    if (spares.empty())
        throw HelperError(ErrorCode::actionFailed, "no spare keycode to type the character with",
                          ResultStatus::failed);
    Spare* spare = leastRecentlyUsedFree();
    if (!spare) {
        waitForApp();
        for (auto& s : spares) s.usedSinceRead = false;
        spare = leastRecentlyUsedFree();
    }
    spare->sym = sym;
    spare->usedSinceRead = true;
    spare->lastUse = uses;
    write({spare});
    return spare->code;
}

void X11KeyMapper::prepare(const std::vector<KeySym>& upcoming) {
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

void X11KeyMapper::finish() {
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

// Both levels hold the keysym: a lone upper-case letter would otherwise be
// read as its lower case.
void X11KeyMapper::write(std::vector<Spare*> changed) {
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

}  // namespace quill::linux_desktop
