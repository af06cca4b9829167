// One window captured on its own through the X Composite extension: with the
// root's subwindows redirected, a window's own contents stay readable even
// where other windows cover it. Read with shared memory where the server
// allows, scaled down to a largest width, encoded as PNG.
//
// Threads: one capture at a time, from the request queue; the connection is
// this object's own, so Xlib is never shared with another part.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/desktop/records.h"

namespace quill::linux_desktop {

// An image in memory, 8-bit RGBA rows.
struct Rgba {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Never enlarged; at most maxWidth pixels wide; the height keeps the ratio.
// Resampled with pixman, averaging the area each pixel covers.
Rgba scaleToWidth(const Rgba& image, int maxWidth);

// zlib level 1 with no row filters: the same bytes as the default filters
// within a few percent for screen content, in a quarter of the time. A model
// decodes the pixels whatever the level, so time matters more than bytes.
std::vector<std::uint8_t> encodePng(const Rgba& image, int level = 1, bool filters = false);

class X11Capture {
  public:
    // Nothing when the display or the Composite extension is missing.
    static std::unique_ptr<X11Capture> open();
    ~X11Capture();
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    // The window's client area as RGBA; throws HelperError window_not_found
    // "the window is not on screen" for a window that is unmapped or gone.
    Rgba grab(unsigned long window);
    // The client window with the window manager's frame around it: the
    // part of the screen `frame` names (root coordinates), as far as the
    // frame window holds it; `shown` gets the rectangle the image shows.
    Rgba grabFramed(unsigned long client, const Rect& frame, Rect& shown);
    bool usesSharedMemory() const { return shm.load(); }

  private:
    struct SharedImage;
    explicit X11Capture(void* display);
    Rgba grabArea(unsigned long client, const Rect* frame, Rect* shown);
    // The part of a window read, in the window's own coordinates: all of
    // it, or the frame's rectangle within it.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Steps of grabArea, under `lock` while Xlib's errors are ignored.
    // The frame's rectangle within the frame window, or all of it when they
    // do not meet; `shown`, where given, gets that part in root coordinates.
    Area framedArea(unsigned long window, int windowWidth, int windowHeight, const Rect& frame,
                    Rect* shown);
    // The read through the kept segment of shared memory (`visual` is the
    // window's Visual*); nothing when there is none or the server refused it.
    std::optional<Rgba> grabShared(unsigned long window, void* visual, int depth, const Area& area);
    // A segment of shared memory the server writes into, kept from grab to
    // grab: a fresh one costs the server an attach and both sides page
    // faults (a 1600x1000 window took 42 ms to grab that way, 2 ms with the
    // segment kept). Nothing when shared memory is not to be had at that size.
    SharedImage* sharedImage(std::size_t bytes);

    void* display;                  // Display*
    std::atomic<bool> shm = false;  // read by usesSharedMemory on any thread
    std::mutex lock;                // one grab at a time; guards all below
    std::unique_ptr<SharedImage> shared;
};

}  // namespace quill::linux_desktop
