// Screen capture on the simulated desktop: shareable windows, the screenshot
// call of macOS 14, the one-frame stream of older systems, serial dispatch
// queues, windows rendered as boxes with their names and values in a real
// font, and PNG encoding with our own encoder in place of the image
// destination.
//
// Threads: any thread may call in. Every answer comes later, on the
// scheduler thread or a queue's, or not at all when the scene says so; the
// world is read under its lock and the drawing is done without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/mac_services.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimScheduler;
class TextPainter;

class SimCapture {
  public:
    SimCapture(SimState& state, SimScheduler& scheduler);
    ~SimCapture();
    SimCapture(const SimCapture&) = delete;
    SimCapture& operator=(const SimCapture&) = delete;

    // A window drawn as the helper saw it: a background, the frames of its
    // elements as outlined boxes and their names and values as text, `width`
    // by `height` RGBA pixels.
    std::vector<std::uint8_t> renderWindow(CGWindowID number, std::int64_t width,
                                           std::int64_t height);
    // Every window a screenshot or a stream was started on, in order.
    std::vector<CGWindowID> captureLog() const;

    DispatchQueueRef dispatch_queue_create(const std::string& label);
    void dispatch_async(const DispatchQueueRef& queue, std::function<void()> block);
    void SCShareableContentGet(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
            completionHandler);
    ContentFilterRef SCContentFilterInitWithDesktopIndependentWindow(const ShareableWindow& window);
    double SCContentFilterPointPixelScale(const ContentFilterRef& filter);
    void SCScreenshotManagerCaptureImage(
        const ContentFilterRef& filter, const StreamConfiguration& configuration,
        std::function<void(ImageRef, std::optional<std::string>)> completionHandler);
    StreamRef SCStreamInit(const ContentFilterRef& filter,
                           const StreamConfiguration& configuration);
    std::optional<std::string> SCStreamAddStreamOutput(const StreamRef& stream, std::int64_t type,
                                                       MacServices::SampleHandler handler,
                                                       const DispatchQueueRef& queue);
    void SCStreamStartCapture(const StreamRef& stream,
                              std::function<void(std::optional<std::string>)> completion);
    void SCStreamStopCapture(const StreamRef& stream,
                             std::function<void(std::optional<std::string>)> completion);
    bool CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer);
    ImageRef CIContextCreateCGImage(const SampleBufferRef& buffer);
    std::size_t CGImageGetWidth(const ImageRef& image);
    std::size_t CGImageGetHeight(const ImageRef& image);
    DestinationRef CGImageDestinationCreateWithData(const std::string& type, std::size_t count);
    void CGImageDestinationAddImage(const DestinationRef& destination, const ImageRef& image);
    bool CGImageDestinationFinalize(const DestinationRef& destination);
    std::vector<std::uint8_t> CFDataGetBytes(const DestinationRef& destination);

  private:
    SimState& state;
    SimScheduler& scheduler;
    std::unique_ptr<TextPainter> painter;  // the capture's text; has its own lock
};

}  // namespace quill::sim
