// Screen capture (ScreenCaptureKit, CoreMedia, Core Image), one call each.
// Completion handlers and the stream's sample handler run on the threads and
// queues the platform chooses; each block holds its own copy of the layer's
// handler.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/cg_geometry.h"
#include "mac/system/objc_handle.h"
#include "mac/system/system_mac_services.h"

// The stream output the layer's sample handler listens through.
@interface QuillStreamOutput : NSObject <SCStreamOutput>
- (instancetype)initWithHandler:(quill::mac::MacServices::SampleHandler)handler;
@end

@implementation QuillStreamOutput {
    quill::mac::MacServices::SampleHandler _handler;
}

- (instancetype)initWithHandler:(quill::mac::MacServices::SampleHandler)handler {
    self = [super init];
    if (self) _handler = std::move(handler);
    return self;
}

- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type {
    (void)stream;
    _handler(quill::mac::CFHandle::share(quill::mac::CFHandle::retain(sampleBuffer)),
             static_cast<std::int64_t>(type));
}

@end

namespace quill::mac {
namespace {

// A stream with the outputs added to it, which live as long as it does.
class CaptureStream : public PlatformObject {
  public:
    explicit CaptureStream(SCStream* stream_) : stream(stream_) {}
    void keep(QuillStreamOutput* output) {
        std::lock_guard guard(lock);
        outputs.push_back(output);
    }

    SCStream* const stream;

  private:
    std::mutex lock;  // guards outputs: the layer may add from any thread
    std::vector<QuillStreamOutput*> outputs;
};

SCStream* streamOf(const StreamRef& handle) {
    auto* mine = dynamic_cast<CaptureStream*>(handle.get());
    return mine ? mine->stream : nil;
}

std::optional<std::string> captureError(NSError* error) {
    if (error == nil) return std::nullopt;
    return cfObjects().text((__bridge CFTypeRef)error.localizedDescription);
}

// The windows of the shareable content, each with its SCWindow; nothing
// without content.
std::optional<std::vector<ShareableWindow>> windowsOf(SCShareableContent* content) {
    if (content == nil) return std::nullopt;
    std::vector<ShareableWindow> windows;
    for (SCWindow* window in content.windows)
        windows.push_back(ShareableWindow{window.windowID, Geometry::rectOf(window.frame),
                                          ObjCHandle::share(window)});
    return windows;
}

SCStreamConfiguration* streamConfiguration(const StreamConfiguration& configuration) {
    SCStreamConfiguration* made = [[SCStreamConfiguration alloc] init];
    made.width = static_cast<size_t>(configuration.width);
    made.height = static_cast<size_t>(configuration.height);
    made.showsCursor = configuration.showsCursor;
    made.capturesAudio = configuration.capturesAudio;
    return made;
}

}  // namespace

void SystemMacServices::SCShareableContentGet(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
        completionHandler) {
    [SCShareableContent
        getShareableContentExcludingDesktopWindows:excludingDesktopWindows
                               onScreenWindowsOnly:onScreenWindowsOnly
                                 completionHandler:^(SCShareableContent* content, NSError* error) {
                                   completionHandler(windowsOf(content), captureError(error));
                                 }];
}

ContentFilterRef SystemMacServices::SCContentFilterInitWithDesktopIndependentWindow(
    const ShareableWindow& window) {
    SCWindow* scWindow = ObjCHandle::of<SCWindow*>(window.window);
    // The framework raises on a nil window; one the platform never listed has none.
    if (scWindow == nil) return nullptr;
    return ObjCHandle::share([[SCContentFilter alloc] initWithDesktopIndependentWindow:scWindow]);
}

double SystemMacServices::SCContentFilterPointPixelScale(const ContentFilterRef& filter) {
    if (@available(macOS 14.0, *)) return ObjCHandle::of<SCContentFilter*>(filter).pointPixelScale;
    // The property does not exist before macOS 14; the layer asks only from 14 on.
    return 0;
}

void SystemMacServices::SCScreenshotManagerCaptureImage(
    const ContentFilterRef& filter, const StreamConfiguration& configuration,
    std::function<void(ImageRef, std::optional<std::string>)> completionHandler) {
    SCContentFilter* contentFilter = ObjCHandle::of<SCContentFilter*>(filter);
    if (contentFilter == nil) {
        completionHandler(nullptr, "no content filter");
        return;
    }
    if (@available(macOS 14.0, *)) {
        [SCScreenshotManager
            captureImageWithFilter:contentFilter
                     configuration:streamConfiguration(configuration)
                 completionHandler:^(CGImageRef image, NSError* error) {
                   completionHandler(CFHandle::share(CFHandle::retain(image)), captureError(error));
                 }];
    } else {
        completionHandler(nullptr, "SCScreenshotManager needs macOS 14");
    }
}

StreamRef SystemMacServices::SCStreamInit(const ContentFilterRef& filter,
                                          const StreamConfiguration& configuration) {
    SCContentFilter* contentFilter = ObjCHandle::of<SCContentFilter*>(filter);
    if (contentFilter == nil) return nullptr;
    SCStream* stream = [[SCStream alloc] initWithFilter:contentFilter
                                          configuration:streamConfiguration(configuration)
                                               delegate:nil];
    if (stream == nil) return nullptr;
    return std::make_shared<CaptureStream>(stream);
}

std::optional<std::string> SystemMacServices::SCStreamAddStreamOutput(
    const StreamRef& stream, std::int64_t type, SampleHandler handler,
    const DispatchQueueRef& queue) {
    auto* capture = dynamic_cast<CaptureStream*>(stream.get());
    if (capture == nullptr) return "no stream";
    QuillStreamOutput* output = [[QuillStreamOutput alloc] initWithHandler:std::move(handler)];
    NSError* error = nil;
    if (![capture->stream addStreamOutput:output
                                     type:static_cast<SCStreamOutputType>(type)
                       sampleHandlerQueue:ObjCHandle::of<dispatch_queue_t>(queue)
                                    error:&error])
        return captureError(error).value_or("the stream took no output");
    capture->keep(output);
    return std::nullopt;
}

void SystemMacServices::SCStreamStartCapture(
    const StreamRef& stream, std::function<void(std::optional<std::string>)> completionHandler) {
    [streamOf(stream) startCaptureWithCompletionHandler:^(NSError* error) {
      completionHandler(captureError(error));
    }];
}

void SystemMacServices::SCStreamStopCapture(
    const StreamRef& stream, std::function<void(std::optional<std::string>)> completionHandler) {
    [streamOf(stream) stopCaptureWithCompletionHandler:^(NSError* error) {
      completionHandler(captureError(error));
    }];
}

bool SystemMacServices::CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer) {
    return ::CMSampleBufferGetImageBuffer(CFHandle::of<CMSampleBufferRef>(buffer)) != nullptr;
}

ImageRef SystemMacServices::CIContextCreateCGImage(const SampleBufferRef& buffer) {
    CVImageBufferRef pixels =
        ::CMSampleBufferGetImageBuffer(CFHandle::of<CMSampleBufferRef>(buffer));
    if (pixels == nullptr) return nullptr;
    CIImage* image = [CIImage imageWithCVPixelBuffer:pixels];
    CGImageRef made = [[CIContext context] createCGImage:image fromRect:image.extent];
    return CFHandle::share(CFHandle::adopt(made));
}

}  // namespace quill::mac
