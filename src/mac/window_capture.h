// One window captured on its own, without the windows in front of it, scaled
// down to a largest width and encoded as PNG. The platform answers on its own
// threads; the caller waits a bounded time and a late answer is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "core/desktop/helper_error.h"
#include "core/desktop/records.h"
#include "mac/mac_services.h"

namespace quill::mac {

class FrameGrabber;

namespace WindowCapture {

struct Frame {
    ImageRef image;
    double scale = 1;  // pixels per point of the image
};
using Result = std::variant<Frame, HelperError>;

// The image size for a window `width` by `height` points on a display of
// `scale` pixels per point: never enlarged, at most maxWidth pixels wide.
struct Size {
    std::int64_t width = 1;
    std::int64_t height = 1;
    double scale = 1;
};
Size sizeRule(double width, double height, double scale, int maxWidth);

// What a caller that stops waiting can still stop: a stream left running
// would go on capturing the screen for nobody.
class Waiter {
  public:
    // Stops the grab in flight, if any; a later one is not started.
    void giveUp();
    // False once the caller has given up.
    bool track(const std::shared_ptr<FrameGrabber>& grabber);

  private:
    std::mutex lock;  // guards the two below: the caller's thread and the platform's
    bool gaveUp = false;
    std::weak_ptr<FrameGrabber> grabber;
};

// Blocks at most `deadline` seconds.
Screenshot capture(const std::shared_ptr<MacServices>& services, CGWindowID windowNumber,
                   int maxWidth, double deadline);
// Answers through `done`, once, on a thread of the platform's.
void captureAsync(const std::shared_ptr<MacServices>& services, CGWindowID windowNumber,
                  int maxWidth, std::function<void(Result)> done,
                  std::shared_ptr<Waiter> waiter = nullptr);
std::vector<std::uint8_t> png(MacServices& services, const ImageRef& image);

}  // namespace WindowCapture

// The first frame of a one-window stream: the path where the single
// screenshot call does not exist (before macOS 14).
class FrameGrabber : public std::enable_shared_from_this<FrameGrabber> {
  public:
    explicit FrameGrabber(std::shared_ptr<MacServices> services);
    void grab(const ContentFilterRef& filter, const StreamConfiguration& configuration,
              std::function<void(WindowCapture::Result)> done);
    // The caller stopped waiting: stop the stream and answer that time ran out.
    void cancel();

  private:
    void finish(WindowCapture::Result result);

    std::shared_ptr<MacServices> services;
    DispatchQueueRef queue;
    std::mutex lock;  // guards the three below: the stream's queue, the platform's start
                      // handler and a caller that gives up
    std::function<void(WindowCapture::Result)> continuation;  // resumed once, then empty
    // Held until the grab ends: its output holds the grabber, so keeping it
    // longer would keep both forever.
    StreamRef stream;
    bool cancelled = false;
};

}  // namespace quill::mac
