// The simulated Mac is made of its collaborators; each call is answered by
// the one that simulates its service.
#include "sim/simulated_mac.h"

#include "sim/sim_accessibility.h"
#include "sim/sim_capture.h"
#include "sim/sim_code_signing.h"
#include "sim/sim_events.h"
#include "sim/sim_permissions.h"
#include "sim/sim_scheduler.h"
#include "sim/sim_state.h"
#include "sim/sim_window_server.h"
#include "sim/sim_workspace.h"
#include "sim/world_changes.h"

namespace quill {
extern const unsigned char demoSceneBytes[];
extern const std::size_t demoSceneSize;
}  // namespace quill

namespace quill::sim {

// --- Construction and the tests' view ---

std::string_view SimulatedMac::demoScene() {
    return std::string_view(reinterpret_cast<const char*>(demoSceneBytes), demoSceneSize);
}

SimulatedMac::SimulatedMac(std::string_view sceneJson, std::shared_ptr<WaitClock> clock)
    : simState(std::make_unique<SimState>(this, sceneJson, std::move(clock))),
      // The timeline's entries are the changes' to make: `worldChanges` is made
      // next, long before anything can start the timeline.
      simScheduler(std::make_unique<SimScheduler>(
          *simState, [this](const Entry& entry) { worldChanges->react(entry.json, entry.path); })),
      worldChanges(std::make_unique<WorldChanges>(*simState, *simScheduler)),
      simAccessibility(std::make_unique<SimAccessibility>(*simState, *worldChanges, *this)),
      simWindowServer(std::make_unique<SimWindowServer>(*simState)),
      simWorkspace(std::make_unique<SimWorkspace>(*simState, *simScheduler, *worldChanges)),
      simCodeSigning(std::make_unique<SimCodeSigning>(*simState)),
      simPermissions(std::make_unique<SimPermissions>(*simState)),
      simEvents(std::make_unique<SimEvents>(*simState, *simScheduler, *worldChanges, *this)),
      simCapture(std::make_unique<SimCapture>(*simState, *simScheduler)) {}

SimulatedMac::~SimulatedMac() {
    // The scheduler's tasks call the collaborators: its thread ends before they go.
    simScheduler->stop();
}

void SimulatedMac::startTimeline() {
    simScheduler->startTimeline();
}

void SimulatedMac::schedule(double seconds, std::function<void()> task) {
    simScheduler->schedule(seconds, std::move(task));
}

std::map<std::string, std::uint64_t> SimulatedMac::messageCounts() const {
    return simAccessibility->messageCounts();
}

std::uint64_t SimulatedMac::messageCount() const {
    return simAccessibility->messageCount();
}

void SimulatedMac::resetMessageCounts() {
    simAccessibility->resetMessageCounts();
}

std::vector<PostedEvent> SimulatedMac::eventLog() const {
    return simEvents->eventLog();
}

std::vector<SimulatedMac::AttributeRead> SimulatedMac::attributeReads() const {
    return simAccessibility->attributeReads();
}

double SimulatedMac::hangWaits() const {
    return simAccessibility->hangWaits();
}

std::vector<std::pair<std::string, OpenConfiguration>> SimulatedMac::launchLog() const {
    return simWorkspace->launchLog();
}

std::vector<CGWindowID> SimulatedMac::captureLog() const {
    return simCapture->captureLog();
}

void SimulatedMac::apply(const Json& timelineEntry) {
    worldChanges->applyAt(timelineEntry, "$");
}

std::vector<std::uint8_t> SimulatedMac::renderWindow(CGWindowID number, std::int64_t width,
                                                     std::int64_t height) {
    return simCapture->renderWindow(number, width, height);
}

// --- Time ---

TimePoint SimulatedMac::now() {
    return simState->clock->now();
}

void SimulatedMac::sleep(double seconds) {
    simState->clock->sleep(seconds);
}

std::shared_ptr<WaitClock> SimulatedMac::waitClock() {
    return simState->clock;
}

// --- Accessibility ---

bool SimulatedMac::AXIsProcessTrusted() {
    return simPermissions->granted("accessibility");
}

bool SimulatedMac::AXIsProcessTrustedWithOptions(bool prompt) {
    return prompt ? simPermissions->request("accessibility")
                  : simPermissions->granted("accessibility");
}

Element SimulatedMac::AXUIElementCreateApplication(Pid pid) {
    return simAccessibility->AXUIElementCreateApplication(pid);
}

Answer<Value> SimulatedMac::AXUIElementCopyAttributeValue(const Element& element,
                                                          const std::string& attribute) {
    return simAccessibility->AXUIElementCopyAttributeValue(element, attribute);
}

Answer<std::vector<Value>> SimulatedMac::AXUIElementCopyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes, std::uint32_t options) {
    return simAccessibility->AXUIElementCopyMultipleAttributeValues(element, attributes, options);
}

Answer<std::vector<std::string>> SimulatedMac::AXUIElementCopyActionNames(const Element& element) {
    return simAccessibility->AXUIElementCopyActionNames(element);
}

Answer<bool> SimulatedMac::AXUIElementIsAttributeSettable(const Element& element,
                                                          const std::string& attribute) {
    return simAccessibility->AXUIElementIsAttributeSettable(element, attribute);
}

AXError SimulatedMac::AXUIElementSetAttributeValue(const Element& element,
                                                   const std::string& attribute,
                                                   const Value& value) {
    return simAccessibility->AXUIElementSetAttributeValue(element, attribute, value);
}

AXError SimulatedMac::AXUIElementPerformAction(const Element& element, const std::string& action) {
    return simAccessibility->AXUIElementPerformAction(element, action);
}

AXError SimulatedMac::AXUIElementSetMessagingTimeout(const Element& element, float seconds) {
    return simAccessibility->AXUIElementSetMessagingTimeout(element, seconds);
}

Answer<Pid> SimulatedMac::AXUIElementGetPid(const Element& element) {
    return simAccessibility->AXUIElementGetPid(element);
}

Answer<Element> SimulatedMac::AXUIElementCopyElementAtPosition(const Element& application, float x,
                                                               float y) {
    return simAccessibility->AXUIElementCopyElementAtPosition(application, x, y);
}

bool SimulatedMac::hasAXUIElementGetWindow() {
    return simAccessibility->hasAXUIElementGetWindow();
}

Answer<CGWindowID> SimulatedMac::AXUIElementGetWindow(const Element& element) {
    return simAccessibility->AXUIElementGetWindow(element);
}

// --- Window server and displays ---

std::optional<std::vector<Value>> SimulatedMac::CGWindowListCopyWindowInfo(
    std::uint32_t options, CGWindowID relativeToWindow) {
    return simWindowServer->CGWindowListCopyWindowInfo(options, relativeToWindow);
}

CGError SimulatedMac::CGGetActiveDisplayList(std::uint32_t maxDisplays,
                                             std::vector<CGDirectDisplayID>* activeDisplays,
                                             std::uint32_t* displayCount) {
    return simWindowServer->CGGetActiveDisplayList(maxDisplays, activeDisplays, displayCount);
}

CGRect SimulatedMac::CGDisplayBounds(CGDirectDisplayID display) {
    return simWindowServer->CGDisplayBounds(display);
}

std::optional<DisplayMode> SimulatedMac::CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
    return simWindowServer->CGDisplayCopyDisplayMode(display);
}

bool SimulatedMac::CGDisplayIsMain(CGDirectDisplayID display) {
    return simWindowServer->CGDisplayIsMain(display);
}

std::vector<Screen> SimulatedMac::NSScreenScreens() {
    return simWindowServer->NSScreenScreens();
}

// --- Workspace and processes ---

std::vector<RunningApplication> SimulatedMac::NSWorkspaceRunningApplications() {
    return simWorkspace->NSWorkspaceRunningApplications();
}

std::optional<RunningApplication> SimulatedMac::NSWorkspaceFrontmostApplication() {
    return simWorkspace->NSWorkspaceFrontmostApplication();
}

std::optional<RunningApplication> SimulatedMac::runningApplicationWithProcessIdentifier(Pid pid) {
    return simWorkspace->runningApplicationWithProcessIdentifier(pid);
}

bool SimulatedMac::activateWithOptions(Pid pid, std::uint64_t options) {
    return simWorkspace->activateWithOptions(pid, options);
}

std::string SimulatedMac::URLByResolvingSymlinksInPath(const std::string& path) {
    return simWorkspace->URLByResolvingSymlinksInPath(path);
}

OperatingSystemVersion SimulatedMac::operatingSystemVersion() {
    return simWorkspace->operatingSystemVersion();
}

Value SimulatedMac::mainBundleInfoDictionaryValue(const std::string& key) {
    return simWorkspace->mainBundleInfoDictionaryValue(key);
}

std::optional<std::string> SimulatedMac::URLForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
    return simWorkspace->URLForApplicationWithBundleIdentifier(bundleId);
}

void SimulatedMac::openApplicationAtURL(
    const std::string& path, const OpenConfiguration& configuration,
    std::function<void(std::optional<RunningApplication>, std::optional<std::string>)>
        completionHandler) {
    simWorkspace->openApplicationAtURL(path, configuration, std::move(completionHandler));
}

// --- Code signing ---

Answer<CodeRef> SimulatedMac::SecStaticCodeCreateWithPath(const std::string& path,
                                                          std::uint32_t flags) {
    return simCodeSigning->SecStaticCodeCreateWithPath(path, flags);
}

Answer<std::optional<Value>> SimulatedMac::SecCodeCopySigningInformation(const CodeRef& code,
                                                                         std::uint32_t flags) {
    return simCodeSigning->SecCodeCopySigningInformation(code, flags);
}

Answer<CodeRef> SimulatedMac::SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) {
    return simCodeSigning->SecCodeCopyGuestWithAttributes(pid, flags);
}

Answer<RequirementRef> SimulatedMac::SecRequirementCreateWithString(const std::string& text,
                                                                    std::uint32_t flags) {
    return simCodeSigning->SecRequirementCreateWithString(text, flags);
}

OSStatus SimulatedMac::SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                            const RequirementRef& requirement) {
    return simCodeSigning->SecCodeCheckValidity(code, flags, requirement);
}

// --- Permissions, session and secure input ---

bool SimulatedMac::CGPreflightScreenCaptureAccess() {
    return simPermissions->granted("screen_recording");
}

bool SimulatedMac::CGRequestScreenCaptureAccess() {
    return simPermissions->request("screen_recording");
}

bool SimulatedMac::CGPreflightListenEventAccess() {
    return simPermissions->granted("input_monitoring");
}

bool SimulatedMac::CGRequestListenEventAccess() {
    return simPermissions->request("input_monitoring");
}

bool SimulatedMac::CGPreflightPostEventAccess() {
    return simPermissions->granted("post_events");
}

bool SimulatedMac::CGRequestPostEventAccess() {
    return simPermissions->request("post_events");
}

std::optional<Value> SimulatedMac::CGSessionCopyCurrentDictionary() {
    return simPermissions->CGSessionCopyCurrentDictionary();
}

bool SimulatedMac::IsSecureEventInputEnabled() {
    return simPermissions->IsSecureEventInputEnabled();
}

ObserverToken SimulatedMac::addDistributedObserver(const std::string& name,
                                                   std::function<void()> block) {
    return simPermissions->addDistributedObserver(name, std::move(block));
}

// --- Events, taps and run loops ---

EventSourceRef SimulatedMac::CGEventSourceCreate(std::int32_t state) {
    return simEvents->CGEventSourceCreate(state);
}

void SimulatedMac::CGEventSourceSetUserData(const EventSourceRef& source, std::int64_t data) {
    simEvents->CGEventSourceSetUserData(source, data);
}

EventRef SimulatedMac::CGEventCreateKeyboardEvent(const EventSourceRef& source,
                                                  std::uint16_t virtualKey, bool keyDown) {
    return simEvents->CGEventCreateKeyboardEvent(source, virtualKey, keyDown);
}

void SimulatedMac::CGEventKeyboardSetUnicodeString(const EventRef& event,
                                                   const std::u16string& units) {
    simEvents->CGEventKeyboardSetUnicodeString(event, units);
}

void SimulatedMac::CGEventSetFlags(const EventRef& event, std::uint64_t flags) {
    simEvents->CGEventSetFlags(event, flags);
}

EventRef SimulatedMac::CGEventCreateMouseEvent(const EventSourceRef& source, std::uint32_t type,
                                               CGPoint point, std::uint32_t button) {
    return simEvents->CGEventCreateMouseEvent(source, type, point, button);
}

EventRef SimulatedMac::CGEventCreateScrollWheelEvent2(const EventSourceRef& source,
                                                      std::uint32_t units, std::uint32_t wheelCount,
                                                      std::int32_t wheel1, std::int32_t wheel2,
                                                      std::int32_t wheel3) {
    return simEvents->CGEventCreateScrollWheelEvent2(source, units, wheelCount, wheel1, wheel2,
                                                     wheel3);
}

void SimulatedMac::CGEventSetIntegerValueField(const EventRef& event, std::uint32_t field,
                                               std::int64_t value) {
    simEvents->CGEventSetIntegerValueField(event, field, value);
}

std::int64_t SimulatedMac::CGEventGetIntegerValueField(const EventRef& event, std::uint32_t field) {
    return simEvents->CGEventGetIntegerValueField(event, field);
}

std::uint32_t SimulatedMac::CGEventGetType(const EventRef& event) {
    return simEvents->CGEventGetType(event);
}

CGPoint SimulatedMac::CGEventGetLocation(const EventRef& event) {
    return simEvents->CGEventGetLocation(event);
}

void SimulatedMac::CGEventPost(std::uint32_t tap, const EventRef& event) {
    simEvents->CGEventPost(tap, event);
}

MachPortRef SimulatedMac::CGEventTapCreate(std::uint32_t tap, std::uint32_t place,
                                           std::uint32_t options, std::uint64_t eventsOfInterest,
                                           TapCallback callback) {
    return simEvents->CGEventTapCreate(tap, place, options, eventsOfInterest, std::move(callback));
}

void SimulatedMac::CGEventTapEnable(const MachPortRef& tap, bool enable) {
    simEvents->CGEventTapEnable(tap, enable);
}

RunLoopSourceRef SimulatedMac::CFMachPortCreateRunLoopSource(const MachPortRef& port) {
    return simEvents->CFMachPortCreateRunLoopSource(port);
}

RunLoopRef SimulatedMac::CFRunLoopGetCurrent() {
    return simEvents->CFRunLoopGetCurrent();
}

void SimulatedMac::CFRunLoopAddSource(const RunLoopRef& runLoop, const RunLoopSourceRef& source) {
    simEvents->CFRunLoopAddSource(runLoop, source);
}

void SimulatedMac::CFRunLoopRun() {
    simEvents->CFRunLoopRun();
}

void SimulatedMac::CFRunLoopStop(const RunLoopRef& runLoop) {
    simEvents->CFRunLoopStop(runLoop);
}

double SimulatedMac::CGEventSourceSecondsSinceLastEventType(std::int32_t state,
                                                            std::uint32_t eventType) {
    return simEvents->CGEventSourceSecondsSinceLastEventType(state, eventType);
}

std::uint32_t SimulatedMac::CGEventSourceCounterForEventType(std::int32_t state,
                                                             std::uint32_t eventType) {
    return simEvents->CGEventSourceCounterForEventType(state, eventType);
}

// --- Capture ---

DispatchQueueRef SimulatedMac::dispatch_queue_create(const std::string& label) {
    return simCapture->dispatch_queue_create(label);
}

void SimulatedMac::dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) {
    simCapture->dispatch_async(queue, std::move(block));
}

void SimulatedMac::SCShareableContentGet(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::optional<std::vector<ShareableWindow>>, std::optional<std::string>)>
        completionHandler) {
    simCapture->SCShareableContentGet(excludingDesktopWindows, onScreenWindowsOnly,
                                      std::move(completionHandler));
}

ContentFilterRef SimulatedMac::SCContentFilterInitWithDesktopIndependentWindow(
    const ShareableWindow& window) {
    return simCapture->SCContentFilterInitWithDesktopIndependentWindow(window);
}

double SimulatedMac::SCContentFilterPointPixelScale(const ContentFilterRef& filter) {
    return simCapture->SCContentFilterPointPixelScale(filter);
}

void SimulatedMac::SCScreenshotManagerCaptureImage(
    const ContentFilterRef& filter, const StreamConfiguration& configuration,
    std::function<void(ImageRef, std::optional<std::string>)> completionHandler) {
    simCapture->SCScreenshotManagerCaptureImage(filter, configuration,
                                                std::move(completionHandler));
}

StreamRef SimulatedMac::SCStreamInit(const ContentFilterRef& filter,
                                     const StreamConfiguration& configuration) {
    return simCapture->SCStreamInit(filter, configuration);
}

std::optional<std::string> SimulatedMac::SCStreamAddStreamOutput(const StreamRef& stream,
                                                                 std::int64_t type,
                                                                 SampleHandler handler,
                                                                 const DispatchQueueRef& queue) {
    return simCapture->SCStreamAddStreamOutput(stream, type, std::move(handler), queue);
}

void SimulatedMac::SCStreamStartCapture(
    const StreamRef& stream, std::function<void(std::optional<std::string>)> completion) {
    simCapture->SCStreamStartCapture(stream, std::move(completion));
}

void SimulatedMac::SCStreamStopCapture(const StreamRef& stream,
                                       std::function<void(std::optional<std::string>)> completion) {
    simCapture->SCStreamStopCapture(stream, std::move(completion));
}

bool SimulatedMac::CMSampleBufferHasImageBuffer(const SampleBufferRef& buffer) {
    return simCapture->CMSampleBufferHasImageBuffer(buffer);
}

ImageRef SimulatedMac::CIContextCreateCGImage(const SampleBufferRef& buffer) {
    return simCapture->CIContextCreateCGImage(buffer);
}

std::size_t SimulatedMac::CGImageGetWidth(const ImageRef& image) {
    return simCapture->CGImageGetWidth(image);
}

std::size_t SimulatedMac::CGImageGetHeight(const ImageRef& image) {
    return simCapture->CGImageGetHeight(image);
}

DestinationRef SimulatedMac::CGImageDestinationCreateWithData(const std::string& type,
                                                              std::size_t count) {
    return simCapture->CGImageDestinationCreateWithData(type, count);
}

void SimulatedMac::CGImageDestinationAddImage(const DestinationRef& destination,
                                              const ImageRef& image) {
    simCapture->CGImageDestinationAddImage(destination, image);
}

bool SimulatedMac::CGImageDestinationFinalize(const DestinationRef& destination) {
    return simCapture->CGImageDestinationFinalize(destination);
}

std::vector<std::uint8_t> SimulatedMac::CFDataGetBytes(const DestinationRef& destination) {
    return simCapture->CFDataGetBytes(destination);
}

}  // namespace quill::sim
