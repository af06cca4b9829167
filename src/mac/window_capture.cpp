#include "mac/window_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quill::mac {
namespace WindowCapture {
namespace {

HelperError screenRecordingMissing(const std::string& why) {
    return HelperError(ErrorCode::permissionMissing, "Screen Recording is not granted: " + why,
                       ResultStatus::refused, {{"permission", "screen_recording"}});
}

HelperError timedOut() {
    return HelperError(ErrorCode::captureFailed, "capture timed out", ResultStatus::failed);
}

// A platform error that is not ours reaches the dispatcher as itself.
HelperError platformError(const std::string& description) {
    return HelperError(ErrorCode::internal, description, ResultStatus::refused);
}

// Where the answer of one capture lands; a late one lands in a closed box.
struct Box {
    std::mutex lock;  // guards the two below: the caller and the platform's thread
    std::condition_variable done;
    std::optional<Result> result;
};

}  // namespace

Size sizeRule(double width, double height, double scale, int maxWidth) {
    const double factor = std::min(maxWidth / std::max(width * scale, 1.0), 1.0);
    Size size;
    size.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(width * scale * factor));
    size.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(factor * (scale * height)));
    size.scale = scale * factor;
    return size;
}

void Waiter::giveUp() {
    std::shared_ptr<FrameGrabber> inFlight;
    {
        std::lock_guard guard(lock);
        gaveUp = true;
        inFlight = grabber.lock();
    }
    if (inFlight) inFlight->cancel();
}

bool Waiter::track(const std::shared_ptr<FrameGrabber>& grab) {
    std::lock_guard guard(lock);
    if (gaveUp) return false;
    grabber = grab;
    return true;
}

void captureAsync(const std::shared_ptr<MacServices>& services, CGWindowID windowNumber,
                  int maxWidth, std::function<void(Result)> done, std::shared_ptr<Waiter> waiter) {
    services->SCShareableContentGet(
        false, true,
        [services, windowNumber, maxWidth, done, waiter](
            std::optional<std::vector<ShareableWindow>> windows, std::optional<std::string> error) {
            if (!windows) {
                done(screenRecordingMissing(error.value_or("no shareable content")));
                return;
            }
            auto found = std::find_if(windows->begin(), windows->end(),
                                      [&](const auto& w) { return w.windowID == windowNumber; });
            if (found == windows->end()) {
                done(HelperError(ErrorCode::windowNotFound, "the window is not on screen",
                                 ResultStatus::failed));
                return;
            }
            // The window alone: windows in front of it do not appear.
            ContentFilterRef filter =
                services->SCContentFilterInitWithDesktopIndependentWindow(*found);
            const bool modern = services->operatingSystemVersion().majorVersion >= 14;
            const double scale = modern ? services->SCContentFilterPointPixelScale(filter) : 2.0;
            const Size size = sizeRule(found->frame.width, found->frame.height, scale, maxWidth);
            StreamConfiguration configuration;
            configuration.width = size.width;
            configuration.height = size.height;
            configuration.showsCursor = false;
            configuration.capturesAudio = false;
            auto deliver = [done, scale = size.scale](Result result) {
                if (auto* frame = std::get_if<Frame>(&result)) frame->scale = scale;
                done(std::move(result));
            };
            if (modern) {
                services->SCScreenshotManagerCaptureImage(
                    filter, configuration,
                    [deliver](ImageRef image, std::optional<std::string> failure) {
                        if (failure || !image)
                            deliver(platformError(failure.value_or("no image")));
                        else
                            deliver(Frame{image, 1});
                    });
            } else {
                auto grabber = std::make_shared<FrameGrabber>(services);
                if (waiter && !waiter->track(grabber)) {
                    deliver(timedOut());
                    return;
                }
                grabber->grab(filter, configuration, deliver);
            }
        });
}

Screenshot capture(const std::shared_ptr<MacServices>& services, CGWindowID windowNumber,
                   int maxWidth, double deadline) {
    auto box = std::make_shared<Box>();
    auto waiter = std::make_shared<Waiter>();
    auto land = [box](Result result) {
        {
            std::lock_guard guard(box->lock);
            if (box->result) return;
            box->result = std::move(result);
        }
        box->done.notify_all();
    };
    // The platform's calls run off the request queue, so a call that never
    // returns cannot hold it past the deadline.
    std::thread([services, windowNumber, maxWidth, land, waiter] {
        try {
            captureAsync(services, windowNumber, maxWidth, land, waiter);
        } catch (const std::exception& error) {
            land(platformError(error.what()));
        }
    }).detach();
    std::optional<Result> result;
    {
        std::unique_lock guard(box->lock);
        box->done.wait_for(guard, std::chrono::duration<double>(std::max(0.0, deadline)),
                           [&] { return box->result.has_value(); });
        result = std::move(box->result);
        // A late answer finds the box taken and is dropped.
        box->result = timedOut();
    }
    if (!result) {
        waiter->giveUp();
        throw timedOut();
    }
    if (auto* error = std::get_if<HelperError>(&*result)) throw *error;
    const Frame& frame = std::get<Frame>(*result);
    Screenshot shot;
    shot.png = png(*services, frame.image);
    shot.width = static_cast<std::int64_t>(services->CGImageGetWidth(frame.image));
    shot.height = static_cast<std::int64_t>(services->CGImageGetHeight(frame.image));
    shot.scale = frame.scale;
    return shot;
}

std::vector<std::uint8_t> png(MacServices& services, const ImageRef& image) {
    auto failed = [] {
        return HelperError(ErrorCode::captureFailed, "could not encode PNG", ResultStatus::failed);
    };
    DestinationRef destination = services.CGImageDestinationCreateWithData("public.png", 1);
    if (!destination) throw failed();
    services.CGImageDestinationAddImage(destination, image);
    if (!services.CGImageDestinationFinalize(destination)) throw failed();
    return services.CFDataGetBytes(destination);
}

}  // namespace WindowCapture

FrameGrabber::FrameGrabber(std::shared_ptr<MacServices> services_)
    : services(std::move(services_)),
      queue(services->dispatch_queue_create("quillmere.frame-grabber")) {}

void FrameGrabber::grab(const ContentFilterRef& filter, const StreamConfiguration& configuration,
                        std::function<void(WindowCapture::Result)> done) {
    StreamRef made = services->SCStreamInit(filter, configuration);
    {
        std::lock_guard guard(lock);
        stream = made;
    }
    auto self = shared_from_this();
    auto error = services->SCStreamAddStreamOutput(
        made, SCStreamOutputTypeScreen,
        [self](const SampleBufferRef& buffer, std::int64_t type) {
            // Buffers of other types, without an image, or that do not
            // convert are passed over; the first image wins.
            if (type != SCStreamOutputTypeScreen ||
                !self->services->CMSampleBufferHasImageBuffer(buffer))
                return;
            if (ImageRef image = self->services->CIContextCreateCGImage(buffer))
                self->finish(WindowCapture::Frame{image, 1});
        },
        queue);
    if (error) {
        done(HelperError(ErrorCode::internal, *error, ResultStatus::refused));
        return;
    }
    services->dispatch_async(queue, [self, done, made] {
        {
            std::lock_guard guard(self->lock);
            if (self->cancelled) {
                self->stream = nullptr;
                return;
            }
            self->continuation = done;
        }
        self->services->SCStreamStartCapture(made, [self](std::optional<std::string> failure) {
            if (failure)
                self->finish(HelperError(ErrorCode::internal, *failure, ResultStatus::refused));
        });
    });
}

void FrameGrabber::cancel() {
    {
        std::lock_guard guard(lock);
        cancelled = true;
    }
    finish(WindowCapture::timedOut());
}

void FrameGrabber::finish(WindowCapture::Result result) {
    std::function<void(WindowCapture::Result)> resume;
    StreamRef running;
    {
        std::lock_guard guard(lock);
        resume = std::exchange(continuation, nullptr);
        running = std::exchange(stream, nullptr);
    }
    if (!resume) return;  // only the first result counts
    if (running) services->SCStreamStopCapture(running, [](std::optional<std::string>) {});
    resume(std::move(result));
}

}  // namespace quill::mac
