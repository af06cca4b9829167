#include "linux/x11_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glib.h>
#include <pixman.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

#include "core/desktop/helper_error.h"
#include "core/desktop/png_encoder.h"
#include "linux/x11_properties.h"

namespace quill::linux_desktop {
namespace {

HelperError notOnScreen() {
    return HelperError(ErrorCode::windowNotFound, "the window is not on screen",
                       ResultStatus::failed);
}

// The position of a mask's lowest bit and its width, to read one channel.
void maskShift(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

Rgba toRgba(XImage* image) {
    Rgba out;
    out.width = image->width;
    out.height = image->height;
    out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
    int rs, rb, gs, gb, bs, bb;
    maskShift(image->red_mask, rs, rb);
    maskShift(image->green_mask, gs, gb);
    maskShift(image->blue_mask, bs, bb);
    auto channel = [](unsigned long pixel, int shift, int bits) -> std::uint8_t {
        if (bits <= 0) return 0;
        unsigned long v = (pixel >> shift) & ((1UL << bits) - 1);
        return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8)
                                                   : v * 255 / ((1UL << bits) - 1));
    };
    const bool fast = image->bits_per_pixel == 32 && rs == 16 && gs == 8 && bs == 0 && rb == 8 &&
                      gb == 8 && bb == 8 && image->byte_order == LSBFirst;
    for (std::int64_t y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.pixels.data() + y * out.width * 4;
        if (fast) {
            // The common TrueColor layout: bytes B, G, R, X.
            const auto* src =
                reinterpret_cast<const std::uint8_t*>(image->data) + y * image->bytes_per_line;
            for (std::int64_t x = 0; x < out.width; ++x) {
                row[x * 4] = src[x * 4 + 2];
                row[x * 4 + 1] = src[x * 4 + 1];
                row[x * 4 + 2] = src[x * 4];
                row[x * 4 + 3] = 255;
            }
            continue;
        }
        for (std::int64_t x = 0; x < out.width; ++x) {
            unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            row[x * 4] = channel(pixel, rs, rb);
            row[x * 4 + 1] = channel(pixel, gs, gb);
            row[x * 4 + 2] = channel(pixel, bs, bb);
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

// The window a framed grab reads: the window manager's frame around the
// client (the root's child that holds it), whose contents hold the client's
// and the title bar's. The client itself when the tree cannot be walked.
Window outermostFrameOf(::Display* d, Window client) {
    for (Window at = client;;) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, at, &root, &parent, &children, &count)) return client;
        if (children) XFree(children);
        if (parent == None || parent == root) return at;
        at = parent;
    }
}

// False for a window that is gone, unmapped or empty.
bool windowIsViewable(::Display* d, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(d, window, &attributes) != 0 &&
           attributes.map_state == IsViewable && attributes.width > 0 && attributes.height > 0;
}

}  // namespace

Rgba scaleToWidth(const Rgba& image, int maxWidth) {
    if (image.width <= maxWidth || image.width <= 0 || maxWidth <= 0) return image;
    const double factor = static_cast<double>(maxWidth) / static_cast<double>(image.width);
    Rgba out;
    out.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(image.width * factor));
    out.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(image.height * factor));
    out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
    const double sx = static_cast<double>(image.width) / static_cast<double>(out.width);
    const double sy = static_cast<double>(image.height) / static_cast<double>(out.height);

    // Bytes R, G, B, A are pixman's a8b8g8r8 on a little-endian machine, and
    // x8b8g8r8 ignores the alpha, which is opaque anyway; pixman only reads
    // the source, so the const_cast is safe.
    constexpr pixman_format_code_t format =
        G_BYTE_ORDER == G_LITTLE_ENDIAN ? PIXMAN_a8b8g8r8 : PIXMAN_r8g8b8a8;
    pixman_image_t* from = pixman_image_create_bits(
        format, static_cast<int>(image.width), static_cast<int>(image.height),
        reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(image.pixels.data())),
        static_cast<int>(image.width * 4));
    pixman_image_t* to = pixman_image_create_bits(
        format, static_cast<int>(out.width), static_cast<int>(out.height),
        reinterpret_cast<std::uint32_t*>(out.pixels.data()), static_cast<int>(out.width * 4));
    if (!from || !to) {
        if (from) pixman_image_unref(from);
        if (to) pixman_image_unref(to);
        throw HelperError(ErrorCode::captureFailed, "could not scale the image",
                          ResultStatus::failed);
    }
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(from, &scale);
    // Box over box: each target pixel averages the source area it covers,
    // which keeps text legible as it shrinks (cairo's "good" downscale).
    int count = 0;
    pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
    pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
    std::free(parameters);
    // The edges repeat outwards rather than fading into transparent black.
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0,
                             static_cast<int>(out.width), static_cast<int>(out.height));
    pixman_image_unref(from);
    pixman_image_unref(to);
    return out;
}

std::vector<std::uint8_t> encodePng(const Rgba& image, int level, bool filters) {
    auto bytes = PngEncoder(level, filters).encode(image.pixels, image.width, image.height);
    if (!bytes)
        throw HelperError(ErrorCode::captureFailed, "could not encode PNG", ResultStatus::failed);
    return std::move(*bytes);
}

std::unique_ptr<X11Capture> X11Capture::open() {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(d, &event, &error)) {
        XCloseDisplay(d);
        return nullptr;
    }
    // Held for the life of this connection: windows keep their own contents
    // off screen, so a covered window is still read whole.
    XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
    // A window covered at this moment starts off screen with what covered
    // it: every app is asked to draw its windows again.
    auto previous = XSetErrorHandler(ignoreErrors);
    for (long window : longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
        XClearArea(d, Window(window), 0, 0, 0, 0, True);
    XSync(d, False);
    XSetErrorHandler(previous);
    XSync(d, False);
    return std::unique_ptr<X11Capture>(new X11Capture(d));
}

// The segment lives as long as this connection, or until a larger window
// needs a larger one; it is at most the size of the largest window grabbed.
struct X11Capture::SharedImage {
    ::Display* display = nullptr;
    XShmSegmentInfo segment{};
    std::size_t bytes = 0;  // 0 when it could not be made or attached
    bool refused = false;   // the server could not attach it

    SharedImage(::Display* d, std::size_t size) : display(d) {
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment.shmid < 0) return;  // over the system's limit, say
        void* at = shmat(segment.shmid, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) {
            segment.shmaddr = static_cast<char*>(at);
            segment.readOnly = False;
            // The errors of an attach come back asynchronously: sync, then
            // ask whether one came.
            attachFailed = false;
            auto previous = XSetErrorHandler(noteAttachError);
            XShmAttach(d, &segment);
            XSync(d, False);
            XSetErrorHandler(previous);
            refused = attachFailed;
            if (!refused) bytes = size;
        }
        // Marked for removal once both sides have it mapped, so it cannot
        // outlive the processes even if one is killed.
        shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    ~SharedImage() {
        if (bytes) {
            XShmDetach(display, &segment);
            XSync(display, False);
        }
        if (segment.shmaddr) shmdt(segment.shmaddr);
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    // Set by the handler while an attach is synced. Xlib's handler is the
    // process's, so an error of another connection's may land here too: the
    // worst it does is a read without shared memory.
    static inline std::atomic<bool> attachFailed = false;
    static int noteAttachError(::Display*, XErrorEvent*) {
        attachFailed = true;
        return 0;
    }
};

X11Capture::X11Capture(void* display_) : display(display_) {
    shm = XShmQueryExtension(dpy(display)) != 0;
}

X11Capture::~X11Capture() {
    shared.reset();
    XCloseDisplay(dpy(display));
}

X11Capture::SharedImage* X11Capture::sharedImage(std::size_t bytes) {
    if (!shm) return nullptr;
    if (shared && shared->bytes >= bytes) return shared.get();
    shared.reset();
    auto made = std::make_unique<SharedImage>(dpy(display), bytes);
    if (!made->bytes) {
        // A server that cannot reach our memory (on another host, say) never
        // will: stop asking.
        if (made->refused) shm = false;
        return nullptr;
    }
    shared = std::move(made);
    return shared.get();
}

Rgba X11Capture::grab(unsigned long window) {
    return grabArea(window, nullptr, nullptr);
}

Rgba X11Capture::grabFramed(unsigned long client, const Rect& frame, Rect& shown) {
    return grabArea(client, &frame, &shown);
}

Rgba X11Capture::grabArea(unsigned long client, const Rect* frame, Rect* shown) {
    std::lock_guard guard(lock);
    ::Display* d = dpy(display);
    auto previous = XSetErrorHandler(ignoreErrors);
    const Window window = frame ? outermostFrameOf(d, client) : client;
    XWindowAttributes attributes;
    if (!windowIsViewable(d, window, attributes)) {
        XSetErrorHandler(previous);
        throw notOnScreen();
    }
    const Area area = frame ? framedArea(window, attributes.width, attributes.height, *frame, shown)
                            : Area{0, 0, attributes.width, attributes.height};
    if (auto read = grabShared(window, attributes.visual, attributes.depth, area)) {
        XSetErrorHandler(previous);
        return std::move(*read);
    }
    // Without shared memory, the slower copy through the connection.
    XImage* image = XGetImage(d, window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    if (!image) throw notOnScreen();
    Rgba out = toRgba(image);
    XDestroyImage(image);
    return out;
}

X11Capture::Area X11Capture::framedArea(unsigned long window, int windowWidth, int windowHeight,
                                        const Rect& frame, Rect* shown) {
    ::Display* d = dpy(display);
    int originX = 0, originY = 0;
    Window child = None;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &originX, &originY, &child);
    const int left = std::max(0, static_cast<int>(std::lround(frame.x)) - originX);
    const int top = std::max(0, static_cast<int>(std::lround(frame.y)) - originY);
    const int right =
        std::min(windowWidth, static_cast<int>(std::lround(frame.x + frame.width)) - originX);
    const int bottom =
        std::min(windowHeight, static_cast<int>(std::lround(frame.y + frame.height)) - originY);
    Area area{0, 0, windowWidth, windowHeight};
    if (right > left && bottom > top) area = Area{left, top, right - left, bottom - top};
    if (shown)
        *shown = Rect{double(originX + area.x), double(originY + area.y), double(area.width),
                      double(area.height)};
    return area;
}

std::optional<Rgba> X11Capture::grabShared(unsigned long window, void* visual, int depth,
                                           const Area& area) {
    if (!shm) return std::nullopt;
    // The image only describes the segment's memory; the segment stays.
    XShmSegmentInfo described{};
    XImage* image = XShmCreateImage(
        dpy(display), static_cast<Visual*>(visual), static_cast<unsigned>(depth), ZPixmap, nullptr,
        &described, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
    if (!image) return std::nullopt;
    SharedImage* memory = sharedImage(static_cast<std::size_t>(image->bytes_per_line) *
                                      static_cast<std::size_t>(image->height));
    bool got = false;
    if (memory) {
        image->data = memory->segment.shmaddr;
        image->obdata = reinterpret_cast<char*>(&memory->segment);
        // The server refuses a window that reaches past the screen's edges;
        // the plain read takes those.
        got = XShmGetImage(dpy(display), window, image, area.x, area.y, AllPlanes) != 0;
    }
    std::optional<Rgba> out;
    if (got) out = toRgba(image);
    image->data = nullptr;
    XDestroyImage(image);
    return out;
}

}  // namespace quill::linux_desktop
