// The macOS binding: every MacServices method implemented with the one
// platform call its comment on the interface names, and nothing more. No
// decision, retry or default lives here; those are the layer's, above the
// interface, where the simulated desktop tests them. The methods are grouped
// as on the interface, one source file per group (named below each group), so
// a method added there is one function added in its group's file.
//
// Threads: any thread may call in. The only state is the looked-up
// _AXUIElementGetWindow, stored once found. Completion handlers, blocks and
// the event tap's callback run where the platform runs them; nothing here
// waits on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/mac_services.h"

namespace quill::mac {

class SystemMacServices : public MacServices {
  public:
    SystemMacServices();
    SystemMacServices(const SystemMacServices&) = delete;
    SystemMacServices& operator=(const SystemMacServices&) = delete;

    // --- Time: every wait of the layer goes through these ---
    // system_mac_services.cpp
    TimePoint now() override;
    void sleep(double seconds) override;
    std::shared_ptr<WaitClock> waitClock() override;

    // --- Accessibility ---
    // system_accessibility.cpp
    bool AXIsProcessTrusted() override;
    bool AXIsProcessTrustedWithOptions(bool prompt) override;
    Element AXUIElementCreateApplication(Pid pid) override;
    Answer<Value> AXUIElementCopyAttributeValue(const Element& element,
                                                const std::string& attribute) override;
    Answer<std::vector<Value>> AXUIElementCopyMultipleAttributeValues(
        const Element& element, const std::vector<std::string>& attributes,
        std::uint32_t options) override;
    Answer<std::vector<std::string>> AXUIElementCopyActionNames(const Element& element) override;
    Answer<bool> AXUIElementIsAttributeSettable(const Element& element,
                                                const std::string& attribute) override;
    AXError AXUIElementSetAttributeValue(const Element& element, const std::string& attribute,
                                         const Value& value) override;
    AXError AXUIElementPerformAction(const Element& element, const std::string& action) override;
    AXError AXUIElementSetMessagingTimeout(const Element& element, float seconds) override;
    Answer<Pid> AXUIElementGetPid(const Element& element) override;
    Answer<Element> AXUIElementCopyElementAtPosition(const Element& application, float x,
                                                     float y) override;
    bool hasAXUIElementGetWindow() override;
    Answer<CGWindowID> AXUIElementGetWindow(const Element& element) override;

    // --- Window server and displays ---
    // system_window_server.cpp, system_screens.mm
    std::optional<std::vector<Value>> CGWindowListCopyWindowInfo(
        std::uint32_t options, CGWindowID relativeToWindow) override;
    CGError CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                   std::vector<CGDirectDisplayID>* activeDisplays,
                                   std::uint32_t* displayCount) override;
    CGRect CGDisplayBounds(CGDirectDisplayID display) override;
    std::optional<DisplayMode> CGDisplayCopyDisplayMode(CGDirectDisplayID display) override;
    bool CGDisplayIsMain(CGDirectDisplayID display) override;
    std::vector<Screen> NSScreenScreens() override;

    // --- Workspace and processes ---
    // system_workspace.mm
    std::vector<RunningApplication> NSWorkspaceRunningApplications() override;
    std::optional<RunningApplication> NSWorkspaceFrontmostApplication() override;
    std::optional<RunningApplication> runningApplicationWithProcessIdentifier(Pid pid) override;
    bool activateWithOptions(Pid pid, std::uint64_t options) override;
    std::string URLByResolvingSymlinksInPath(const std::string& path) override;
    OperatingSystemVersion operatingSystemVersion() override;
    Value mainBundleInfoDictionaryValue(const std::string& key) override;
    std::optional<std::string> URLForApplicationWithBundleIdentifier(
        const std::string& bundleId) override;
    void openApplicationAtURL(
        const std::string& path, const OpenConfiguration& configuration,
        std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>
            completionHandler) override;

    // --- Code signing ---
    // system_code_signing.cpp
    Answer<CodeRef> SecStaticCodeCreateWithPath(const std::string& path,
                                                std::uint32_t flags) override;
    Answer<std::optional<Value>> SecCodeCopySigningInformation(const CodeRef& code,
                                                               std::uint32_t flags) override;
    Answer<CodeRef> SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) override;
    Answer<RequirementRef> SecRequirementCreateWithString(const std::string& text,
                                                          std::uint32_t flags) override;
    OSStatus SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                  const RequirementRef& requirement) override;

    // --- Permissions, session and secure input ---
    // system_permissions.cpp, system_notifications.mm
    bool CGPreflightScreenCaptureAccess() override;
    bool CGRequestScreenCaptureAccess() override;
    bool CGPreflightListenEventAccess() override;
    bool CGRequestListenEventAccess() override;
    bool CGPreflightPostEventAccess() override;
    bool CGRequestPostEventAccess() override;
    std::optional<Value> CGSessionCopyCurrentDictionary() override;
    bool IsSecureEventInputEnabled() override;
    ObserverToken addDistributedObserver(const std::string& name,
                                         std::function<void()> block) override;

    // --- Synthetic events ---
    // system_events.cpp
    EventSourceRef CGEventSourceCreate(std::int32_t state) override;
    void CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) override;
    EventRef CGEventCreateKeyboardEvent(const EventSourceRef& source, std::uint16_t virtualKey,
                                        bool keyDown) override;
    void CGEventKeyboardSetUnicodeString(const EventRef& event,
                                         const std::u16string& units) override;
    void CGEventSetFlags(const EventRef& event, std::uint64_t flags) override;
    EventRef CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                     CGPoint point, std::uint32_t button) override;
    EventRef CGEventCreateScrollWheelEvent2(const EventSourceRef& source, std::uint32_t units,
                                            std::uint32_t wheelCount, std::int32_t wheel1,
                                            std::int32_t wheel2, std::int32_t wheel3) override;
    void CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                     std::int64_t value) override;
    std::int64_t CGEventGetIntegerValueField(const EventRef& event, std::uint32_t field) override;
    std::uint32_t CGEventGetType(const EventRef& event) override;
    CGPoint CGEventGetLocation(const EventRef& event) override;
    void CGEventPost(std::uint32_t tap, const EventRef& event) override;

    // --- Event taps and run loops ---
    // system_event_taps.cpp
    using TapCallback = std::function<void(std::uint32_t type, const EventRef& event)>;
    MachPortRef CGEventTapCreate(std::uint32_t tap, std::uint32_t place, std::uint32_t options,
                                 std::uint64_t eventsOfInterest, TapCallback callback) override;
    void CGEventTapEnable(const MachPortRef& tap, bool enable) override;
    RunLoopSourceRef CFMachPortCreateRunLoopSource(const MachPortRef& port) override;
    RunLoopRef CFRunLoopGetCurrent() override;
    void CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source) override;
    void CFRunLoopRun() override;
    void CFRunLoopStop(const RunLoopRef& runLoop) override;
    double CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                  std::uint32_t eventType) override;
    std::uint32_t CGEventSourceCounterForEventType(std::int32_t state,
                                                   std::uint32_t eventType) override;

    // --- Dispatch queues ---
    // system_dispatch.mm
    DispatchQueueRef dispatch_queue_create(const std::string& label) override;
    void dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) override;

    // --- Screen capture ---
    // system_screen_capture.mm, system_images.cpp
    void SCShareableContentGet(
        bool excludingDesktopWindows, bool onScreenWindowsOnly,
        std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
            completionHandler) override;
    ContentFilterRef SCContentFilterInitWithDesktopIndependentWindow(
        const ShareableWindow& window) override;
    double SCContentFilterPointPixelScale(const ContentFilterRef& filter) override;
    void SCScreenshotManagerCaptureImage(
        const ContentFilterRef& filter, const StreamConfiguration& configuration,
        std::function<void(ImageRef, std::optional<std::string>)> completionHandler) override;
    StreamRef SCStreamInit(const ContentFilterRef& filter,
                           const StreamConfiguration& configuration) override;
    using SampleHandler = std::function<void(const SampleBufferRef&, std::int64_t type)>;
    std::optional<std::string> SCStreamAddStreamOutput(const StreamRef& stream, std::int64_t type,
                                                       SampleHandler handler,
                                                       const DispatchQueueRef& queue) override;
    void SCStreamStartCapture(
        const StreamRef& stream,
        std::function<void(std::optional<std::string>)> completionHandler) override;
    void SCStreamStopCapture(
        const StreamRef& stream,
        std::function<void(std::optional<std::string>)> completionHandler) override;
    bool CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer) override;
    ImageRef CIContextCreateCGImage(const SampleBufferRef& buffer) override;
    std::size_t CGImageGetWidth(const ImageRef& image) override;
    std::size_t CGImageGetHeight(const ImageRef& image) override;
    DestinationRef CGImageDestinationCreateWithData(const std::string& type,
                                                    std::size_t count) override;
    void CGImageDestinationAddImage(const DestinationRef& destination,
                                    const ImageRef& image) override;
    bool CGImageDestinationFinalize(const DestinationRef& destination) override;
    std::vector<std::uint8_t> CFDataGetBytes(const DestinationRef& destination) override;

  private:
    // The machine's time, behind now(), sleep() and the timers' waits.
    const std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    // _AXUIElementGetWindow, once hasAXUIElementGetWindow found it.
    std::atomic<void*> getWindow{nullptr};
};

}  // namespace quill::mac
