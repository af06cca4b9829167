// Which AT-SPI frame is which X11 window. The two sides share no id: the
// frames of a process are told apart by title, then by where they are on
// screen, then by which one is active. A window is mapped only when exactly
// one frame fits it and no other window fits that frame; otherwise it is
// left unmapped with the reason, never guessed, so that no action reaches
// the wrong window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/records.h"

namespace quill::linux_desktop {

struct ClientWindow {
    unsigned long id = 0;
    std::optional<std::int32_t> pid;  // _NET_WM_PID; a window without one maps to nothing
    std::string title;
    Rect frame;   // with the window manager's frame
    Rect client;  // the client area
    // _GTK_FRAME_EXTENTS: left, right, top, bottom; the shadow around a
    // window that draws its own decorations.
    std::optional<std::array<long, 4>> gtkFrameExtents;
    bool active = false;  // it is _NET_ACTIVE_WINDOW
};

struct AtspiFrame {
    std::int32_t pid = 0;
    std::string key;  // the caller's name for the frame, unique
    std::string title;
    std::optional<Rect> extents;  // screen coordinates; nothing when unknown
    bool active = false;          // STATE_ACTIVE
};

struct WindowMatch {
    unsigned long windowId = 0;
    std::optional<std::string> frameKey;  // when mapped
    std::string reason;                   // "no_atspi_frame" or "ambiguous" when not
    bool operator==(const WindowMatch&) const = default;
};

// Frame extents within this many pixels of a window's rectangle match it.
inline constexpr double geometrySlack = 2;

// One result per window, in order. The candidates of a window are the frames
// of its process with its title, exactly; when there are none, those whose
// name the title extends with a dash and more (Qt's "Name — App"); then its
// process's frames without a name; and for a window without a title, the
// frames seen at its place. Among them, a frame whose extents
// are known but match none of the window's rectangles (the frame, the client
// area less _GTK_FRAME_EXTENTS, the client area) is dropped, and when some
// match, the frames of unknown extents are dropped too. While two or more
// remain, those whose active state agrees with the window's are kept, if any
// do: active state only breaks ties, as focus may move between the two
// readings. One frame left maps the window, unless another window also
// ended with that frame: then both are "ambiguous".
std::vector<WindowMatch> mapWindows(const std::vector<ClientWindow>& windows,
                                    const std::vector<AtspiFrame>& frames);

}  // namespace quill::linux_desktop
