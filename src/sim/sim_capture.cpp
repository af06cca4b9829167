#include "sim/sim_capture.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/desktop/png_encoder.h"
#include "sim/sim_scheduler.h"
#include "sim/text_painter.h"

namespace quill::sim {
namespace {

// A serial dispatch queue: one thread runs its blocks in order. The thread
// owns the queue's state, so a block that drops the last reference to the
// queue does not pull the state from under the thread that runs it.
class SimQueue : public PlatformObject {
  public:
    explicit SimQueue(std::string label_)
        : label(std::move(label_)), state(std::make_shared<State>()) {
        std::thread([state = state] { run(*state); }).detach();
    }
    ~SimQueue() override {
        {
            std::lock_guard guard(state->lock);
            state->ending = true;
        }
        state->wake.notify_all();
    }
    void post(std::function<void()> block) {
        {
            std::lock_guard guard(state->lock);
            state->blocks.push_back(std::move(block));
        }
        state->wake.notify_all();
    }
    std::string label;

  private:
    struct State {
        std::mutex lock;  // guards the blocks and the flag: posters and the queue's thread
        std::condition_variable wake;
        std::deque<std::function<void()>> blocks;
        bool ending = false;
    };
    static void run(State& state) {
        std::unique_lock guard(state.lock);
        for (;;) {
            state.wake.wait(guard, [&] { return state.ending || !state.blocks.empty(); });
            if (state.blocks.empty()) return;
            auto block = std::move(state.blocks.front());
            state.blocks.pop_front();
            guard.unlock();
            block();
            // Its captures go before the lock is taken again.
            block = nullptr;
            guard.lock();
        }
    }
    std::shared_ptr<State> state;
};

class SimImage : public PlatformObject {
  public:
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class SimFilter : public PlatformObject {
  public:
    CGWindowID window = 0;
    double scale = 1;
};

class SimSampleBuffer : public PlatformObject {
  public:
    std::shared_ptr<SimImage> image;  // null: a buffer without an image
};

class SimStream : public PlatformObject {
  public:
    std::shared_ptr<SimFilter> filter;
    StreamConfiguration configuration;
    MacServices::SampleHandler handler;
    std::shared_ptr<SimQueue> queue;
    std::mutex lock;  // guards stopped: the stream's queue and the caller
    bool stopped = false;
};

class SimDestination : public PlatformObject {
  public:
    std::shared_ptr<SimImage> image;
    std::vector<std::uint8_t> bytes;
};

// The scene's font for the capture's text.
std::optional<std::string> fontOf(SimState& state) {
    std::lock_guard guard(state.lock);
    return state.world.capture.font;
}

Rgb colorOf(const std::string& role) {
    if (role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton" || role == "AXLink")
        return {40, 90, 200};
    if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox") return {30, 140, 60};
    if (role == "AXStaticText" || role == "AXHeading") return {120, 120, 120};
    if (role == "AXSheet") return {200, 120, 20};
    return {60, 60, 60};
}

std::string stringAttribute(const Node& node, const char* attribute) {
    auto found = node.attributes.find(attribute);
    return found != node.attributes.end() && found->second.isString() ? found->second.text : "";
}

// What an element shows as text: its title or description, or its value for
// fields and texts. A password field shows nothing, whatever its value.
struct Caption {
    std::string text;
    Rgb ink{30, 30, 30};
    TextPainter::Align align = TextPainter::Align::left;
    bool wrap = false;
    bool titleBar = false;  // a window's or sheet's title, in the strip at its top
};

Caption captionOf(const Node& node) {
    const std::string role = roleOf(node);
    const std::string title = titleOf(node);
    const std::string value = stringAttribute(node, "AXValue");
    Caption caption;
    if (stringAttribute(node, "AXSubrole") == "AXSecureTextField") return caption;
    if (isTextRole(node)) {
        caption.text = value;
        if (value.empty()) {
            caption.text = stringAttribute(node, "AXPlaceholderValue");
            caption.ink = {150, 150, 150};
        }
        caption.wrap = role == "AXTextArea";
    } else if (role == "AXStaticText" || role == "AXHeading") {
        caption.text = value.empty() ? title : value;
        caption.ink = {50, 50, 50};
    } else if (role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton") {
        caption.text = role == "AXPopUpButton" && !value.empty() ? value : title;
        caption.ink = colorOf(role);
        caption.align = TextPainter::Align::center;
    } else if (role == "AXWindow" || role == "AXSheet") {
        caption.text = title;
        caption.ink = {90, 90, 90};
        caption.align = TextPainter::Align::center;
        caption.titleBar = true;
    } else if (role == "AXCheckBox" || role == "AXRadioButton" || role == "AXLink" ||
               role == "AXMenuItem" || role == "AXMenuBarItem" || role == "AXCell") {
        caption.text = title.empty() ? value : title;
        if (role == "AXLink") caption.ink = colorOf(role);
    }
    return caption;
}

// One element as the capture draws it, in pixels.
struct DrawnBox {
    PixelBox at;
    Rgb outline;
    bool white = false;
    Caption caption;
};

// What the capture draws of a window: its elements' boxes, and the scale
// from its points to the image's rows.
struct WindowDrawing {
    std::vector<DrawnBox> boxes;
    double sy = 1;
};

// An element's frame in the pixels of its window's image, `sx` and `sy`
// pixels to a point.
PixelBox pixelsOf(const Rect& element, const Rect& frame, double sx, double sy, std::int64_t width,
                  std::int64_t height) {
    auto x0 = static_cast<std::int64_t>(std::floor((element.x - frame.x) * sx));
    auto y0 = static_cast<std::int64_t>(std::floor((element.y - frame.y) * sy));
    auto x1 = static_cast<std::int64_t>(std::ceil((element.x + element.width - frame.x) * sx)) - 1;
    auto y1 = static_cast<std::int64_t>(std::ceil((element.y + element.height - frame.y) * sy)) - 1;
    // Only what lies in the window: a huge frame must not cost a huge loop.
    x0 = std::clamp<std::int64_t>(x0, -1, width);
    x1 = std::clamp<std::int64_t>(x1, -1, width);
    y0 = std::clamp<std::int64_t>(y0, -1, height);
    y1 = std::clamp<std::int64_t>(y1, -1, height);
    return {x0, y0, x1, y1};
}

// The boxes of a window's elements in an image `width` by `height` pixels,
// or nothing for a window the world does not have; under the world's lock.
std::optional<WindowDrawing> drawingOf(World& w, CGWindowID number, std::int64_t width,
                                       std::int64_t height) {
    SimWindow* window = w.window(number);
    if (!window || window->node < 0) return std::nullopt;
    const Rect frame = window->bounds;
    const double sx = frame.width > 0 ? width / frame.width : 1;
    WindowDrawing drawing;
    drawing.sy = frame.height > 0 ? height / frame.height : 1;
    std::vector<int> order;
    walk(w, window->node, order);
    for (int id : order) {
        const Node& n = w.nodes.at(id);
        if (!n.frame) continue;
        drawing.boxes.push_back(DrawnBox{pixelsOf(*n.frame, frame, sx, drawing.sy, width, height),
                                         colorOf(roleOf(n)), isTextRole(n), captionOf(n)});
    }
    return drawing;
}

// Sets one pixel; what falls outside the canvas is left out.
void putPixel(Canvas& canvas, std::int64_t x, std::int64_t y, Rgb c) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    std::size_t at = static_cast<std::size_t>((y * canvas.width + x) * 4);
    canvas.rgba[at] = c.r;
    canvas.rgba[at + 1] = c.g;
    canvas.rgba[at + 2] = c.b;
    canvas.rgba[at + 3] = 255;
}

// A box's outline, and for a field its white inside.
void drawBox(Canvas& canvas, const DrawnBox& b) {
    const auto [x0, y0, x1, y1] = b.at;
    if (b.white)
        for (std::int64_t y = y0 + 1; y < y1; ++y)
            for (std::int64_t x = x0 + 1; x < x1; ++x) putPixel(canvas, x, y, {255, 255, 255});
    for (std::int64_t x = x0; x <= x1; ++x) {
        putPixel(canvas, x, y0, b.outline);
        putPixel(canvas, x, y1, b.outline);
    }
    for (std::int64_t y = y0; y <= y1; ++y) {
        putPixel(canvas, x0, y, b.outline);
        putPixel(canvas, x1, y, b.outline);
    }
}

// A box's caption inside its outline, a window's in its title strip.
void drawCaption(TextPainter& painter, Canvas& canvas, const DrawnBox& b, double sy) {
    if (b.caption.text.empty()) return;
    // Text of the size a Mac's controls use, 13 points, and no taller than
    // three quarters of a one-line box.
    const int textSize = static_cast<int>(std::lround(13 * sy));
    const auto [x0, y0, x1, y1] = b.at;
    PixelBox inside{x0 + 1, y0 + 1, x1 - 1, y1 - 1};
    if (b.caption.titleBar)
        inside.y1 = std::min(inside.y1, y0 + static_cast<std::int64_t>(std::lround(22 * sy)));
    int size = textSize;
    if (!b.caption.wrap)
        size = std::min<int>(size, static_cast<int>((inside.y1 - inside.y0 + 1) * 3 / 4));
    painter.draw(canvas, b.caption.text, inside, b.caption.ink, size, b.caption.align,
                 b.caption.wrap);
}

}  // namespace

SimCapture::SimCapture(SimState& state_, SimScheduler& scheduler_)
    : state(state_), scheduler(scheduler_), painter(std::make_unique<TextPainter>(fontOf(state))) {}

SimCapture::~SimCapture() = default;

std::vector<std::uint8_t> SimCapture::renderWindow(CGWindowID number, std::int64_t width,
                                                   std::int64_t height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0);
    Canvas canvas{rgba.data(), width, height};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) putPixel(canvas, x, y, {246, 246, 246});
    // What to draw is read under the world's lock; the drawing is done without it.
    std::optional<WindowDrawing> drawing;
    {
        std::lock_guard guard(state.lock);
        drawing = drawingOf(state.world, number, width, height);
    }
    if (!drawing) return rgba;
    for (const DrawnBox& b : drawing->boxes) {
        drawBox(canvas, b);
        drawCaption(*painter, canvas, b, drawing->sy);
    }
    return rgba;
}

DispatchQueueRef SimCapture::dispatch_queue_create(const std::string& label) {
    return std::make_shared<SimQueue>(label);
}

void SimCapture::dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) {
    auto q = std::dynamic_pointer_cast<SimQueue>(queue);
    if (!q) strict("dispatch_async to something that is not a queue");
    q->post(std::move(block));
}

void SimCapture::SCShareableContentGet(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
        handler) {
    std::optional<std::vector<ShareableWindow>> windows;
    std::optional<std::string> error;
    double delay = 0;
    {
        std::lock_guard guard(state.lock);
        World& w = state.world;
        delay = w.capture.delay;
        if (w.capture.shareableContent == "fail" || !w.granted.at("screen_recording")) {
            error = "The user declined TCCs for application, window, display capture";
        } else {
            windows.emplace();
            for (const auto& window : w.windows) {
                if (onScreenWindowsOnly && !window.onScreen) continue;
                if (excludingDesktopWindows && window.layer < -1000) continue;
                windows->push_back(ShareableWindow{window.number, window.bounds});
            }
        }
    }
    scheduler.schedule(delay, [handler, windows, error] { handler(windows, error); });
}

ContentFilterRef SimCapture::SCContentFilterInitWithDesktopIndependentWindow(
    const ShareableWindow& window) {
    auto filter = std::make_shared<SimFilter>();
    filter->window = window.windowID;
    std::lock_guard guard(state.lock);
    // The scale of the display that holds the window's centre.
    const Point centre = window.frame.center();
    for (const auto& d : state.world.displays)
        if (d.bounds.contains(centre) && d.mode && d.mode->width > 0) {
            filter->scale =
                static_cast<double>(d.mode->pixelWidth) / static_cast<double>(d.mode->width);
            break;
        }
    return filter;
}

double SimCapture::SCContentFilterPointPixelScale(const ContentFilterRef& filter) {
    auto f = std::dynamic_pointer_cast<SimFilter>(filter);
    if (!f) strict("pointPixelScale of something that is not a filter");
    std::lock_guard guard(state.lock);
    if (state.world.os.majorVersion < 14) strict("pointPixelScale before macOS 14");
    return f->scale;
}

void SimCapture::SCScreenshotManagerCaptureImage(
    const ContentFilterRef& filter, const StreamConfiguration& configuration,
    std::function<void(ImageRef, std::optional<std::string>)> handler) {
    auto f = std::dynamic_pointer_cast<SimFilter>(filter);
    if (!f) strict("a screenshot of something that is not a filter");
    if (configuration.width < 1 || configuration.height < 1) strict("a screenshot of no pixels");
    std::string mode;
    double delay = 0;
    {
        std::lock_guard guard(state.lock);
        if (state.world.os.majorVersion < 14) strict("SCScreenshotManager before macOS 14");
        mode = state.world.capture.screenshot;
        delay = state.world.capture.delay;
        state.world.captures.push_back(f->window);
    }
    if (mode == "never") return;
    scheduler.schedule(delay, [this, f, configuration, handler, mode] {
        if (mode == "fail") {
            handler(nullptr, std::string("The operation could not be completed."));
            return;
        }
        auto image = std::make_shared<SimImage>();
        image->width = configuration.width;
        image->height = configuration.height;
        image->rgba = renderWindow(f->window, image->width, image->height);
        handler(image, std::nullopt);
    });
}

std::vector<CGWindowID> SimCapture::captureLog() const {
    std::lock_guard guard(state.lock);
    return state.world.captures;
}

StreamRef SimCapture::SCStreamInit(const ContentFilterRef& filter,
                                   const StreamConfiguration& configuration) {
    auto f = std::dynamic_pointer_cast<SimFilter>(filter);
    if (!f) strict("a stream of something that is not a filter");
    auto stream = std::make_shared<SimStream>();
    stream->filter = f;
    stream->configuration = configuration;
    return stream;
}

std::optional<std::string> SimCapture::SCStreamAddStreamOutput(const StreamRef& stream,
                                                               std::int64_t type,
                                                               MacServices::SampleHandler handler,
                                                               const DispatchQueueRef& queue) {
    auto s = std::dynamic_pointer_cast<SimStream>(stream);
    auto q = std::dynamic_pointer_cast<SimQueue>(queue);
    if (!s || !q || type != SCStreamOutputTypeScreen) strict("a stream output it does not model");
    {
        std::lock_guard guard(state.lock);
        if (state.world.capture.stream == "addOutputFails")
            return std::string("The stream output could not be added.");
    }
    s->handler = std::move(handler);
    s->queue = q;
    return std::nullopt;
}

void SimCapture::SCStreamStartCapture(const StreamRef& stream,
                                      std::function<void(std::optional<std::string>)> completion) {
    auto s = std::dynamic_pointer_cast<SimStream>(stream);
    if (!s || !s->handler) strict("a stream started without an output");
    std::string mode;
    double delay = 0;
    {
        std::lock_guard guard(state.lock);
        mode = state.world.capture.stream;
        delay = state.world.capture.delay;
        state.world.captures.push_back(s->filter->window);
    }
    if (mode == "startFails") {
        scheduler.schedule(
            delay, [completion] { completion(std::string("The stream failed to start.")); });
        return;
    }
    scheduler.schedule(delay, [completion] { completion(std::nullopt); });
    if (mode == "never") return;
    // A buffer without an image first, then frames, until the stream stops.
    scheduler.schedule(delay, [this, s] {
        for (int frame = 0; frame < 3; ++frame) {
            auto buffer = std::make_shared<SimSampleBuffer>();
            if (frame > 0) {
                buffer->image = std::make_shared<SimImage>();
                buffer->image->width = std::max<std::int64_t>(1, s->configuration.width);
                buffer->image->height = std::max<std::int64_t>(1, s->configuration.height);
                buffer->image->rgba =
                    renderWindow(s->filter->window, buffer->image->width, buffer->image->height);
            }
            s->queue->post([s, buffer] {
                {
                    std::lock_guard guard(s->lock);
                    if (s->stopped) return;
                }
                s->handler(buffer, SCStreamOutputTypeScreen);
            });
        }
    });
}

void SimCapture::SCStreamStopCapture(const StreamRef& stream,
                                     std::function<void(std::optional<std::string>)> completion) {
    auto s = std::dynamic_pointer_cast<SimStream>(stream);
    if (!s) strict("stopping something that is not a stream");
    {
        std::lock_guard guard(s->lock);
        s->stopped = true;
    }
    scheduler.schedule(0, [completion] { completion(std::nullopt); });
}

bool SimCapture::CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer) {
    auto b = std::dynamic_pointer_cast<SimSampleBuffer>(buffer);
    if (!b) strict("a sample buffer call on something else");
    return b->image != nullptr;
}

ImageRef SimCapture::CIContextCreateCGImage(const SampleBufferRef& buffer) {
    auto b = std::dynamic_pointer_cast<SimSampleBuffer>(buffer);
    if (!b) strict("an image from something that is not a sample buffer");
    return b->image;
}

std::size_t SimCapture::CGImageGetWidth(const ImageRef& image) {
    auto i = std::dynamic_pointer_cast<SimImage>(image);
    if (!i) strict("CGImageGetWidth of something that is not an image");
    return static_cast<std::size_t>(i->width);
}

std::size_t SimCapture::CGImageGetHeight(const ImageRef& image) {
    auto i = std::dynamic_pointer_cast<SimImage>(image);
    if (!i) strict("CGImageGetHeight of something that is not an image");
    return static_cast<std::size_t>(i->height);
}

DestinationRef SimCapture::CGImageDestinationCreateWithData(const std::string& type,
                                                            std::size_t count) {
    if (type != "public.png" || count != 1) strict("an image destination it does not model");
    return std::make_shared<SimDestination>();
}

void SimCapture::CGImageDestinationAddImage(const DestinationRef& destination,
                                            const ImageRef& image) {
    auto d = std::dynamic_pointer_cast<SimDestination>(destination);
    auto i = std::dynamic_pointer_cast<SimImage>(image);
    if (!d || !i) strict("CGImageDestinationAddImage of something else");
    d->image = i;
}

bool SimCapture::CGImageDestinationFinalize(const DestinationRef& destination) {
    auto d = std::dynamic_pointer_cast<SimDestination>(destination);
    if (!d) strict("CGImageDestinationFinalize of something that is not a destination");
    int level = -1;
    {
        std::lock_guard guard(state.lock);
        if (state.world.capture.png == "fail") return false;
        level = state.world.capture.pngLevel;
    }
    if (!d->image) return false;
    auto bytes = PngEncoder(level).encode(d->image->rgba, d->image->width, d->image->height);
    if (!bytes) return false;
    d->bytes = std::move(*bytes);
    return true;
}

std::vector<std::uint8_t> SimCapture::CFDataGetBytes(const DestinationRef& destination) {
    auto d = std::dynamic_pointer_cast<SimDestination>(destination);
    if (!d) strict("the data of something that is not a destination");
    return d->bytes;
}

}  // namespace quill::sim
