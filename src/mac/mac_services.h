// The macOS calls the layer makes, one method per platform call, with the
// call's own inputs and outputs. It holds no decisions, retries or defaults:
// a binding on macOS implements each method with the one call it names, and
// the simulated desktop implements all of them in memory. Every choice the
// layer makes lives above this interface, where it is tested.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/wait_clock.h"
#include "mac/platform_value.h"

namespace quill::mac {

// --- Constants, with the platform's values ---

inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

inline constexpr std::uint32_t kCGWindowListOptionOnScreenOnly = 1;
inline constexpr std::uint32_t kCGWindowListOptionIncludingWindow = 8;
inline constexpr std::uint32_t kCGWindowListExcludeDesktopElements = 16;
inline constexpr CGWindowID kCGNullWindowID = 0;

inline constexpr std::uint32_t kSecCSDefaultFlags = 0;
inline constexpr std::uint32_t kSecCSSigningInformation = 2;
inline constexpr OSStatus errSecSuccess = 0;

inline constexpr std::int32_t kCGEventSourceStateHIDSystemState = 1;
inline constexpr std::uint32_t kCGHIDEventTap = 0;
inline constexpr std::uint32_t kCGSessionEventTap = 1;
inline constexpr std::uint32_t kCGHeadInsertEventTap = 0;
inline constexpr std::uint32_t kCGEventTapOptionListenOnly = 1;

// Event types (CGEventType).
inline constexpr std::uint32_t kCGEventLeftMouseDown = 1;
inline constexpr std::uint32_t kCGEventLeftMouseUp = 2;
inline constexpr std::uint32_t kCGEventRightMouseDown = 3;
inline constexpr std::uint32_t kCGEventRightMouseUp = 4;
inline constexpr std::uint32_t kCGEventMouseMoved = 5;
inline constexpr std::uint32_t kCGEventLeftMouseDragged = 6;
inline constexpr std::uint32_t kCGEventRightMouseDragged = 7;
inline constexpr std::uint32_t kCGEventKeyDown = 10;
inline constexpr std::uint32_t kCGEventKeyUp = 11;
inline constexpr std::uint32_t kCGEventFlagsChanged = 12;
inline constexpr std::uint32_t kCGEventScrollWheel = 22;
inline constexpr std::uint32_t kCGEventOtherMouseDown = 25;
inline constexpr std::uint32_t kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kCGEventTapDisabledByUserInput = 0xFFFFFFFF;
inline constexpr std::uint32_t kCGAnyInputEventType = 0xFFFFFFFF;

// Integer fields of an event (CGEventField).
inline constexpr std::uint32_t kCGMouseEventClickState = 1;
inline constexpr std::uint32_t kCGEventSourceUserData = 42;

inline constexpr std::uint32_t kCGMouseButtonLeft = 0;
inline constexpr std::uint32_t kCGMouseButtonRight = 1;
inline constexpr std::uint32_t kCGScrollEventUnitLine = 1;

inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x100000;

// --- Opaque platform objects, each kept alive by its handle ---

class PlatformObject {
  public:
    virtual ~PlatformObject() = default;
};
using CodeRef = std::shared_ptr<PlatformObject>;         // SecStaticCodeRef, SecCodeRef
using RequirementRef = std::shared_ptr<PlatformObject>;  // SecRequirementRef
using EventSourceRef = std::shared_ptr<PlatformObject>;  // CGEventSourceRef
using EventRef = std::shared_ptr<PlatformObject>;        // CGEventRef
using MachPortRef = std::shared_ptr<PlatformObject>;     // an event tap's CFMachPortRef
using RunLoopSourceRef = std::shared_ptr<PlatformObject>;
using RunLoopRef = std::shared_ptr<PlatformObject>;
using ObserverToken = std::shared_ptr<PlatformObject>;
using ImageRef = std::shared_ptr<PlatformObject>;          // CGImageRef
using ContentFilterRef = std::shared_ptr<PlatformObject>;  // SCContentFilter
using StreamRef = std::shared_ptr<PlatformObject>;         // SCStream
using SampleBufferRef = std::shared_ptr<PlatformObject>;   // CMSampleBufferRef
using DestinationRef = std::shared_ptr<PlatformObject>;    // CGImageDestinationRef
using DispatchQueueRef = std::shared_ptr<PlatformObject>;  // dispatch_queue_t

// An SCWindow of the shareable content.
struct ShareableWindow {
    CGWindowID windowID = 0;
    CGRect frame;
    // The SCWindow itself, which a content filter is made from; the
    // simulated desktop needs none.
    std::shared_ptr<PlatformObject> window;
};

// SCStreamConfiguration, with the platform's defaults.
struct StreamConfiguration {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool showsCursor = true;
    bool capturesAudio = false;
};

inline constexpr std::int64_t SCStreamOutputTypeScreen = 0;

// CGDisplayModeRef, read through CGDisplayModeGetWidth and GetPixelWidth.
struct DisplayMode {
    std::uint64_t width = 0;
    std::uint64_t pixelWidth = 0;
};

// An NSScreen, with the properties the layer reads. Frames are in the
// framework's coordinates, whose origin is the bottom left of the main screen.
struct Screen {
    Dictionary deviceDescription;
    CGRect frame;
    CGRect visibleFrame;
    double safeAreaInsetsTop = 0;
    std::optional<CGRect> auxiliaryTopLeftArea;
    std::optional<CGRect> auxiliaryTopRightArea;
};

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;
};

// NSWorkspaceOpenConfiguration, with the platform's defaults.
struct OpenConfiguration {
    bool activates = true;
    bool promptsUserIfNeeded = true;
    bool addsToRecentItems = true;
};

template <class T>
struct Answer {
    std::int32_t error = 0;  // AXError, OSStatus or CGError of the call
    T value{};
};

class MacServices {
  public:
    virtual ~MacServices() = default;

    // --- Time: every wait of the layer goes through these ---
    virtual TimePoint now() = 0;
    virtual void sleep(double seconds) = 0;
    // The clock of now() and sleep(), for the layer's timers that wait on a
    // condition until a time
    virtual std::shared_ptr<WaitClock> waitClock() = 0;

    // --- Accessibility ---
    // AXIsProcessTrusted()
    virtual bool AXIsProcessTrusted() = 0;
    // AXIsProcessTrustedWithOptions({kAXTrustedCheckOptionPrompt: prompt})
    virtual bool AXIsProcessTrustedWithOptions(bool prompt) = 0;
    // AXUIElementCreateApplication(pid)
    virtual Element AXUIElementCreateApplication(Pid pid) = 0;
    // AXUIElementCopyAttributeValue(element, attribute, &value)
    virtual Answer<Value> AXUIElementCopyAttributeValue(const Element& element,
                                                        const std::string& attribute) = 0;
    // AXUIElementCopyMultipleAttributeValues(element, attributes, options, &values): one
    // value per attribute, each the attribute's value or an AXValue holding its error
    virtual Answer<std::vector<Value>> AXUIElementCopyMultipleAttributeValues(
        const Element& element, const std::vector<std::string>& attributes,
        std::uint32_t options) = 0;
    // AXUIElementCopyActionNames(element, &names)
    virtual Answer<std::vector<std::string>> AXUIElementCopyActionNames(const Element& element) = 0;
    // AXUIElementIsAttributeSettable(element, attribute, &settable)
    virtual Answer<bool> AXUIElementIsAttributeSettable(const Element& element,
                                                        const std::string& attribute) = 0;
    // AXUIElementSetAttributeValue(element, attribute, value)
    virtual AXError AXUIElementSetAttributeValue(const Element& element,
                                                 const std::string& attribute,
                                                 const Value& value) = 0;
    // AXUIElementPerformAction(element, action)
    virtual AXError AXUIElementPerformAction(const Element& element, const std::string& action) = 0;
    // AXUIElementSetMessagingTimeout(element, seconds)
    virtual AXError AXUIElementSetMessagingTimeout(const Element& element, float seconds) = 0;
    // AXUIElementGetPid(element, &pid)
    virtual Answer<Pid> AXUIElementGetPid(const Element& element) = 0;
    // AXUIElementCopyElementAtPosition(application, x, y, &element): the
    // deepest element of the app at a point in global screen coordinates
    virtual Answer<Element> AXUIElementCopyElementAtPosition(const Element& application, float x,
                                                             float y) = 0;
    // dlsym(RTLD_DEFAULT, "_AXUIElementGetWindow") != NULL
    virtual bool hasAXUIElementGetWindow() = 0;
    // _AXUIElementGetWindow(element, &windowNumber); only after the lookup found it
    virtual Answer<CGWindowID> AXUIElementGetWindow(const Element& element) = 0;

    // --- Window server and displays ---
    // CGWindowListCopyWindowInfo(options, relativeToWindow); nothing when the call fails
    virtual std::optional<std::vector<Value>> CGWindowListCopyWindowInfo(
        std::uint32_t options, CGWindowID relativeToWindow) = 0;
    // CGGetActiveDisplayList(maxDisplays, activeDisplays, &displayCount); with
    // no list (maxDisplays 0) it only counts
    virtual CGError CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                           std::vector<CGDirectDisplayID>* activeDisplays,
                                           std::uint32_t* displayCount) = 0;
    // CGDisplayBounds(display)
    virtual CGRect CGDisplayBounds(CGDirectDisplayID display) = 0;
    // CGDisplayCopyDisplayMode(display), with CGDisplayModeGetWidth / GetPixelWidth
    virtual std::optional<DisplayMode> CGDisplayCopyDisplayMode(CGDirectDisplayID display) = 0;
    // CGDisplayIsMain(display)
    virtual bool CGDisplayIsMain(CGDirectDisplayID display) = 0;
    // NSScreen.screens
    virtual std::vector<Screen> NSScreenScreens() = 0;

    // --- Workspace and processes ---
    // NSWorkspace.shared.runningApplications
    virtual std::vector<RunningApplication> NSWorkspaceRunningApplications() = 0;
    // NSWorkspace.shared.frontmostApplication
    virtual std::optional<RunningApplication> NSWorkspaceFrontmostApplication() = 0;
    // [NSRunningApplication runningApplicationWithProcessIdentifier:pid]
    virtual std::optional<RunningApplication> runningApplicationWithProcessIdentifier(Pid pid) = 0;
    // [app activateWithOptions:options] on the app with that pid
    virtual bool activateWithOptions(Pid pid, std::uint64_t options) = 0;
    // [[NSURL fileURLWithPath:path] URLByResolvingSymlinksInPath].path
    virtual std::string URLByResolvingSymlinksInPath(const std::string& path) = 0;
    // ProcessInfo.processInfo.operatingSystemVersion
    virtual OperatingSystemVersion operatingSystemVersion() = 0;
    // Bundle.main.infoDictionary[key]
    virtual Value mainBundleInfoDictionaryValue(const std::string& key) = 0;
    // [NSWorkspace URLForApplicationWithBundleIdentifier:]; its path, or nothing
    virtual std::optional<std::string> URLForApplicationWithBundleIdentifier(
        const std::string& bundleId) = 0;
    // [NSWorkspace openApplicationAtURL:configuration:completionHandler:]; the
    // handler runs later on a thread of the platform's choosing, with the app
    // or nothing, and the error's description or nothing
    virtual void openApplicationAtURL(
        const std::string& path, const OpenConfiguration& configuration,
        std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>
            completionHandler) = 0;

    // --- Code signing ---
    // SecStaticCodeCreateWithPath(url, flags, &code)
    virtual Answer<CodeRef> SecStaticCodeCreateWithPath(const std::string& path,
                                                        std::uint32_t flags) = 0;
    // SecCodeCopySigningInformation(code, flags, &information)
    virtual Answer<std::optional<Value>> SecCodeCopySigningInformation(const CodeRef& code,
                                                                       std::uint32_t flags) = 0;
    // SecCodeCopyGuestWithAttributes(NULL, {kSecGuestAttributePid: pid}, flags, &guest)
    virtual Answer<CodeRef> SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) = 0;
    // SecRequirementCreateWithString(text, flags, &requirement)
    virtual Answer<RequirementRef> SecRequirementCreateWithString(const std::string& text,
                                                                  std::uint32_t flags) = 0;
    // SecCodeCheckValidity(code, flags, requirement)
    virtual OSStatus SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                          const RequirementRef& requirement) = 0;

    // --- Permissions, session and secure input ---
    // CGPreflightScreenCaptureAccess()
    virtual bool CGPreflightScreenCaptureAccess() = 0;
    // CGRequestScreenCaptureAccess()
    virtual bool CGRequestScreenCaptureAccess() = 0;
    // CGPreflightListenEventAccess()
    virtual bool CGPreflightListenEventAccess() = 0;
    // CGRequestListenEventAccess()
    virtual bool CGRequestListenEventAccess() = 0;
    // CGPreflightPostEventAccess()
    virtual bool CGPreflightPostEventAccess() = 0;
    // CGRequestPostEventAccess()
    virtual bool CGRequestPostEventAccess() = 0;
    // CGSessionCopyCurrentDictionary(); nothing without a session
    virtual std::optional<Value> CGSessionCopyCurrentDictionary() = 0;
    // IsSecureEventInputEnabled()
    virtual bool IsSecureEventInputEnabled() = 0;
    // [NSDistributedNotificationCenter.defaultCenter addObserverForName:name
    //   object:nil queue:nil usingBlock:block]; the block runs on the thread
    //   that delivers the notification
    virtual ObserverToken addDistributedObserver(const std::string& name,
                                                 std::function<void()> block) = 0;

    // --- Synthetic events ---
    // CGEventSourceCreate(state); null when it fails
    virtual EventSourceRef CGEventSourceCreate(std::int32_t state) = 0;
    // CGEventSourceSetUserData(source, data)
    virtual void CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) = 0;
    // CGEventCreateKeyboardEvent(source, keyCode, keyDown); null when it fails
    virtual EventRef CGEventCreateKeyboardEvent(const EventSourceRef& source,
                                                std::uint16_t virtualKey, bool keyDown) = 0;
    // CGEventKeyboardSetUnicodeString(event, length, units)
    virtual void CGEventKeyboardSetUnicodeString(const EventRef& event,
                                                 const std::u16string& units) = 0;
    // CGEventSetFlags(event, flags)
    virtual void CGEventSetFlags(const EventRef& event, std::uint64_t flags) = 0;
    // CGEventCreateMouseEvent(source, type, point, button); null when it fails
    virtual EventRef CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                             CGPoint point, std::uint32_t button) = 0;
    // CGEventCreateScrollWheelEvent2(source, units, wheelCount, w1, w2, w3)
    virtual EventRef CGEventCreateScrollWheelEvent2(const EventSourceRef& source,
                                                    std::uint32_t units, std::uint32_t wheelCount,
                                                    std::int32_t wheel1, std::int32_t wheel2,
                                                    std::int32_t wheel3) = 0;
    // CGEventSetIntegerValueField(event, field, value)
    virtual void CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                             std::int64_t value) = 0;
    // CGEventGetIntegerValueField(event, field)
    virtual std::int64_t CGEventGetIntegerValueField(const EventRef& event,
                                                     std::uint32_t field) = 0;
    // CGEventGetType(event)
    virtual std::uint32_t CGEventGetType(const EventRef& event) = 0;
    // CGEventGetLocation(event)
    virtual CGPoint CGEventGetLocation(const EventRef& event) = 0;
    // CGEventPost(tap, event)
    virtual void CGEventPost(std::uint32_t tap, const EventRef& event) = 0;

    // --- Event taps and run loops ---
    // The tap callback of a listen-only tap: (type, event); its return value
    // is the event unchanged, so it is left out here.
    using TapCallback = std::function<void(std::uint32_t type, const EventRef& event)>;
    // CGEventTapCreate(tap, place, options, eventsOfInterest, callback, userInfo);
    // null when the tap cannot be made
    virtual MachPortRef CGEventTapCreate(std::uint32_t tap, std::uint32_t place,
                                         std::uint32_t options, std::uint64_t eventsOfInterest,
                                         TapCallback callback) = 0;
    // CGEventTapEnable(tap, enable)
    virtual void CGEventTapEnable(const MachPortRef& tap, bool enable) = 0;
    // CFMachPortCreateRunLoopSource(NULL, port, 0)
    virtual RunLoopSourceRef CFMachPortCreateRunLoopSource(const MachPortRef& port) = 0;
    // CFRunLoopGetCurrent()
    virtual RunLoopRef CFRunLoopGetCurrent() = 0;
    // CFRunLoopAddSource(runLoop, source, kCFRunLoopCommonModes)
    virtual void CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source) = 0;
    // CFRunLoopRun(): runs the current thread's run loop until it is stopped
    virtual void CFRunLoopRun() = 0;
    // CFRunLoopStop(runLoop)
    virtual void CFRunLoopStop(const RunLoopRef& runLoop) = 0;
    // CGEventSourceSecondsSinceLastEventType(state, eventType)
    virtual double CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                          std::uint32_t eventType) = 0;
    // CGEventSourceCounterForEventType(state, eventType): events of the type
    // seen since the window server started, the helper's own posts included
    virtual std::uint32_t CGEventSourceCounterForEventType(std::int32_t state,
                                                           std::uint32_t eventType) = 0;

    // --- Dispatch queues ---
    // dispatch_queue_create(label, DISPATCH_QUEUE_SERIAL)
    virtual DispatchQueueRef dispatch_queue_create(const std::string& label) = 0;
    // dispatch_async(queue, block)
    virtual void dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) = 0;

    // --- Screen capture ---
    // [SCShareableContent getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:
    //   completionHandler:]; the handler gets the windows, or the error's description
    virtual void SCShareableContentGet(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
            completionHandler) = 0;
    // [[SCContentFilter alloc] initWithDesktopIndependentWindow:window]
    virtual ContentFilterRef SCContentFilterInitWithDesktopIndependentWindow(
        const ShareableWindow& window) = 0;
    // filter.pointPixelScale (macOS 14 and later)
    virtual double SCContentFilterPointPixelScale(const ContentFilterRef& filter) = 0;
    // [SCScreenshotManager captureImageWithFilter:configuration:completionHandler:] (macOS 14)
    virtual void SCScreenshotManagerCaptureImage(
        const ContentFilterRef& filter, const StreamConfiguration& configuration,
        std::function<void(ImageRef, std::optional<std::string>)> completionHandler) = 0;
    // [[SCStream alloc] initWithFilter:configuration:delegate:nil]
    virtual StreamRef SCStreamInit(const ContentFilterRef& filter,
                                   const StreamConfiguration& configuration) = 0;
    // [stream addStreamOutput:output type:type sampleHandlerQueue:queue error:&error]; the
    // output's stream:didOutputSampleBuffer:ofType: is `handler`; the error's description
    using SampleHandler = std::function<void(const SampleBufferRef&, std::int64_t type)>;
    virtual std::optional<std::string> SCStreamAddStreamOutput(const StreamRef& stream,
                                                               std::int64_t type,
                                                               SampleHandler handler,
                                                               const DispatchQueueRef& queue) = 0;
    // [stream startCaptureWithCompletionHandler:]
    virtual void SCStreamStartCapture(
        const StreamRef& stream,
        std::function<void(std::optional<std::string>)> completionHandler) = 0;
    // [stream stopCaptureWithCompletionHandler:]
    virtual void SCStreamStopCapture(
        const StreamRef& stream,
        std::function<void(std::optional<std::string>)> completionHandler) = 0;
    // CMSampleBufferGetImageBuffer(buffer); whether it has one
    virtual bool CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer) = 0;
    // [[CIContext context] createCGImage:[CIImage imageWithCVPixelBuffer:] fromRect:extent]
    virtual ImageRef CIContextCreateCGImage(const SampleBufferRef& buffer) = 0;
    // CGImageGetWidth(image)
    virtual std::size_t CGImageGetWidth(const ImageRef& image) = 0;
    // CGImageGetHeight(image)
    virtual std::size_t CGImageGetHeight(const ImageRef& image) = 0;
    // CGImageDestinationCreateWithData(data, type, count, NULL); null when it fails
    virtual DestinationRef CGImageDestinationCreateWithData(const std::string& type,
                                                            std::size_t count) = 0;
    // CGImageDestinationAddImage(destination, image, NULL)
    virtual void CGImageDestinationAddImage(const DestinationRef& destination,
                                            const ImageRef& image) = 0;
    // CGImageDestinationFinalize(destination)
    virtual bool CGImageDestinationFinalize(const DestinationRef& destination) = 0;
    // The bytes of the destination's CFMutableData
    virtual std::vector<std::uint8_t> CFDataGetBytes(const DestinationRef& destination) = 0;
};

}  // namespace quill::mac
