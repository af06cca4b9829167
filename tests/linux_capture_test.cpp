// The window capture on the private desktop of scripts/with-desktop, on plain
// X windows of one colour: the shared memory the server writes into is kept
// from grab to grab, so it must grow with the window, and a window reaching
// past the screen's edge, which the server will not write into shared memory,
// must still come out whole. Every case skips when there is no desktop.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "desktop_apps.h"
#include "linux/x11_capture.h"

namespace quill::testing {
namespace {

using linux_desktop::Rgba;
using linux_desktop::X11Capture;

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

Colour pixelAt(const Rgba& image, std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = image.pixels.data() + (y * image.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// A window the window manager leaves alone, filled with one colour.
class Swatch {
  public:
    Swatch() : d(XOpenDisplay(nullptr)) {}
    ~Swatch() {
        if (d) XCloseDisplay(d);
    }
    Swatch(const Swatch&) = delete;
    Swatch& operator=(const Swatch&) = delete;

    void show(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;  // TrueColor 24-bit: the pixel is 0xRRGGBB
        window = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                               &attributes);
        XMapRaised(d, window);
        XSync(d, False);
    }
    void change(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
        XSetWindowBackground(d, window, rgb);
        XMoveResizeWindow(d, window, x, y, width, height);
        XClearWindow(d, window);
        XSync(d, False);
    }
    int screenWidth() const { return DisplayWidth(d, DefaultScreen(d)); }

    ::Display* d;
    Window window = None;
};

// Whole and of one colour: the corners and the middle.
void expectFilled(const Rgba& image, std::int64_t width, std::int64_t height, Colour colour) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(width * height * 4));
    const std::pair<std::int64_t, std::int64_t> points[] = {
        {0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}, {width / 2, height / 2}};
    for (auto [x, y] : points) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        EXPECT_EQ(pixelAt(image, x, y), colour);
    }
}

TEST(LinuxDesktopCapture, ReadsAWindowAsItGrowsShrinksAndCrossesTheScreenEdge) {
    QH_NEED_DESKTOP();
    std::unique_ptr<X11Capture> capture = X11Capture::open();
    ASSERT_TRUE(capture);
    Swatch swatch;
    ASSERT_NE(swatch.d, nullptr);

    const Colour red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    swatch.show(20, 20, 300, 200, 0xff0000);
    // A window just mapped may not be drawn yet: until it is, read again.
    Rgba image;
    ASSERT_TRUE(eventually([&] {
        image = capture->grab(swatch.window);
        return image.width == 300 && pixelAt(image, 150, 100) == red;
    }));
    expectFilled(image, 300, 200, red);

    // Larger than the shared memory made for the first grab.
    swatch.change(20, 20, 900, 700, 0x00ff00);
    ASSERT_TRUE(eventually([&] {
        image = capture->grab(swatch.window);
        return image.width == 900 && pixelAt(image, 450, 350) == green;
    }));
    expectFilled(image, 900, 700, green);

    // Smaller again, within the memory already there.
    swatch.change(40, 40, 120, 90, 0x0000ff);
    ASSERT_TRUE(eventually([&] {
        image = capture->grab(swatch.window);
        return image.width == 120 && pixelAt(image, 60, 45) == blue;
    }));
    expectFilled(image, 120, 90, blue);

    // Half past the right edge of the screen: still the whole window.
    swatch.change(swatch.screenWidth() - 200, 40, 400, 300, 0x00ff00);
    ASSERT_TRUE(eventually([&] {
        image = capture->grab(swatch.window);
        return image.width == 400 && pixelAt(image, 100, 150) == green;
    }));
    expectFilled(image, 400, 300, green);
}

}  // namespace
}  // namespace quill::testing
