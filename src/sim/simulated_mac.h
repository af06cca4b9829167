// A simulated macOS desktop: every MacServices call answered in memory from a
// scene, as macOS would answer it wherever the layer relies on the platform.
// It is as strict as the platform: reads of a hung app wait out the element's
// messaging time limit, attributes fail with the scene's AXErrors, constants
// macOS would reject make it fail loudly, and a timeline changes the desktop
// while the helper works.
//
// Each group of services is answered by a collaborator of its own, and they
// share one state: the world, its lock and the clock (sim_state.h).
//
// Threads: any thread may call in. The world is guarded by one lock, which is
// never held while sleeping or while calling a block, a tap or a completion.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/desktop/wait_clock.h"
#include "mac/mac_services.h"
#include "sim/attribute_read.h"
#include "sim/posted_event.h"

namespace quill::sim {

namespace detail {
// The scene's state; defined in sim_world.h, which only the simulation's own
// sources include.
struct World;
}  // namespace detail

struct SimState;
class SimScheduler;
class WorldChanges;
class SimAccessibility;
class SimWindowServer;
class SimWorkspace;
class SimCodeSigning;
class SimPermissions;
class SimEvents;
class SimCapture;

class SimulatedMac : public MacServices {
  public:
    // Throws SceneError for a malformed scene. Without a clock, the real one.
    explicit SimulatedMac(std::string_view sceneJson, std::shared_ptr<WaitClock> clock = nullptr);
    ~SimulatedMac() override;
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    // The compiled-in demo scene.
    static std::string_view demoScene();

    // --- For tests and the sim binary ---
    // Starts the timeline's clock; the main run loop starts it too.
    void startTimeline();
    // Runs `task` on the scheduler thread `seconds` from now, by the clock.
    void schedule(double seconds, std::function<void()> task);
    // Messages sent to apps (attribute reads and writes, actions, settable
    // checks, action names), by call name.
    std::map<std::string, std::uint64_t> messageCounts() const;
    std::uint64_t messageCount() const;
    void resetMessageCounts();
    std::vector<PostedEvent> eventLog() const;
    // Every attribute read sent to an app, batched ones one entry each: the
    // element's ref (empty for one without) and the attribute.
    using AttributeRead = sim::AttributeRead;
    std::vector<AttributeRead> attributeReads() const;
    // The seconds callers were kept waiting by hung apps, in all: what the
    // messaging time limits allowed, not a measured time.
    double hangWaits() const;
    // Every launch the workspace was asked for: the app's path and the options.
    std::vector<std::pair<std::string, OpenConfiguration>> launchLog() const;
    // Every window the platform was asked to capture (a screenshot or a
    // stream started), whatever came of it.
    std::vector<CGWindowID> captureLog() const;
    // Changes the scene's world as a timeline entry would; throws SceneError
    // when it cannot.
    void apply(const Json& timelineEntry);

    // --- MacServices ---
    TimePoint now() override;
    void sleep(double seconds) override;
    std::shared_ptr<WaitClock> waitClock() override;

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

    std::optional<std::vector<Value>> CGWindowListCopyWindowInfo(
        std::uint32_t options, CGWindowID relativeToWindow) override;
    CGError CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                   std::vector<CGDirectDisplayID>* activeDisplays,
                                   std::uint32_t* displayCount) override;
    CGRect CGDisplayBounds(CGDirectDisplayID display) override;
    std::optional<DisplayMode> CGDisplayCopyDisplayMode(CGDirectDisplayID display) override;
    bool CGDisplayIsMain(CGDirectDisplayID display) override;
    std::vector<Screen> NSScreenScreens() override;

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

    Answer<CodeRef> SecStaticCodeCreateWithPath(const std::string& path,
                                                std::uint32_t flags) override;
    Answer<std::optional<Value>> SecCodeCopySigningInformation(const CodeRef& code,
                                                               std::uint32_t flags) override;
    Answer<CodeRef> SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) override;
    Answer<RequirementRef> SecRequirementCreateWithString(const std::string& text,
                                                          std::uint32_t flags) override;
    OSStatus SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                  const RequirementRef& requirement) override;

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

    DispatchQueueRef dispatch_queue_create(const std::string& label) override;
    void dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) override;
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
    std::optional<std::string> SCStreamAddStreamOutput(const StreamRef& stream, std::int64_t type,
                                                       SampleHandler handler,
                                                       const DispatchQueueRef& queue) override;
    void SCStreamStartCapture(const StreamRef& stream,
                              std::function<void(std::optional<std::string>)> completion) override;
    void SCStreamStopCapture(const StreamRef& stream,
                             std::function<void(std::optional<std::string>)> completion) override;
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

    // A window drawn as the helper saw it: a background, the frames of its
    // elements as outlined boxes and their names and values as text, `width`
    // by `height` RGBA pixels.
    std::vector<std::uint8_t> renderWindow(CGWindowID number, std::int64_t width,
                                           std::int64_t height);

    using World = detail::World;

  private:
    // Made in this order, each given those before it; the scheduler hands
    // the timeline to `worldChanges`, made next. The destructor stops the
    // scheduler first: its tasks call the others.
    std::unique_ptr<SimState> simState;
    std::unique_ptr<SimScheduler> simScheduler;
    std::unique_ptr<WorldChanges> worldChanges;
    std::unique_ptr<SimAccessibility> simAccessibility;
    std::unique_ptr<SimWindowServer> simWindowServer;
    std::unique_ptr<SimWorkspace> simWorkspace;
    std::unique_ptr<SimCodeSigning> simCodeSigning;
    std::unique_ptr<SimPermissions> simPermissions;
    std::unique_ptr<SimEvents> simEvents;
    std::unique_ptr<SimCapture> simCapture;
};

}  // namespace quill::sim
