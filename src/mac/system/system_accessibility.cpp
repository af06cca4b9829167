// The accessibility calls (ApplicationServices), one each.
#include <string>
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

// The private function's signature, as the window-number lookup uses it.
using GetWindowFunction = ::AXError (*)(AXUIElementRef element, CGWindowID* windowNumber);

}  // namespace

bool SystemMacServices::AXIsProcessTrusted() {
    return ::AXIsProcessTrusted();
}

bool SystemMacServices::AXIsProcessTrustedWithOptions(bool prompt) {
    const CFObjects& cf = cfObjects();
    CFHandle options = cf.object(
        Value::dictionaryValue({{cf.text(kAXTrustedCheckOptionPrompt), Value::boolean(prompt)}}));
    return ::AXIsProcessTrustedWithOptions(options.as<CFDictionaryRef>());
}

Element SystemMacServices::AXUIElementCreateApplication(Pid pid) {
    CFHandle application = CFHandle::adopt(::AXUIElementCreateApplication(pid));
    if (!application) return Element();
    return cfObjects().elementOf(application.get());
}

Answer<Value> SystemMacServices::AXUIElementCopyAttributeValue(const Element& element,
                                                               const std::string& attribute) {
    const CFObjects& cf = cfObjects();
    CFHandle name = cf.string(attribute);
    CFTypeRef value = nullptr;
    const ::AXError error = ::AXUIElementCopyAttributeValue(CFObjects::axElement(element),
                                                            name.as<CFStringRef>(), &value);
    CFHandle owned = CFHandle::adopt(value);
    return {error, cf.value(owned.get())};
}

Answer<std::vector<Value>> SystemMacServices::AXUIElementCopyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes, std::uint32_t options) {
    const CFObjects& cf = cfObjects();
    std::vector<Value> names;
    for (const auto& attribute : attributes) names.push_back(Value::string(attribute));
    CFHandle list = cf.object(Value::arrayValue(std::move(names)));
    CFArrayRef values = nullptr;
    const ::AXError error = ::AXUIElementCopyMultipleAttributeValues(
        CFObjects::axElement(element), list.as<CFArrayRef>(),
        static_cast<AXCopyMultipleAttributeOptions>(options), &values);
    CFHandle owned = CFHandle::adopt(values);
    // Each member is the attribute's value, or an AXValue holding its error.
    return {error, cf.value(owned.get()).array};
}

Answer<std::vector<std::string>> SystemMacServices::AXUIElementCopyActionNames(
    const Element& element) {
    const CFObjects& cf = cfObjects();
    CFArrayRef names = nullptr;
    const ::AXError error = ::AXUIElementCopyActionNames(CFObjects::axElement(element), &names);
    CFHandle owned = CFHandle::adopt(names);
    return {error, ValueConversion::strings(cf.value(owned.get()))};
}

Answer<bool> SystemMacServices::AXUIElementIsAttributeSettable(const Element& element,
                                                               const std::string& attribute) {
    CFHandle name = cfObjects().string(attribute);
    Boolean settable = false;
    const ::AXError error = ::AXUIElementIsAttributeSettable(CFObjects::axElement(element),
                                                             name.as<CFStringRef>(), &settable);
    return {error, settable != 0};
}

AXError SystemMacServices::AXUIElementSetAttributeValue(const Element& element,
                                                        const std::string& attribute,
                                                        const Value& value) {
    const CFObjects& cf = cfObjects();
    CFHandle object = cf.object(value);
    // A value with no platform object is one the call would refuse as well.
    if (!object) return kAXErrorIllegalArgument;
    CFHandle name = cf.string(attribute);
    return ::AXUIElementSetAttributeValue(CFObjects::axElement(element), name.as<CFStringRef>(),
                                          object.get());
}

AXError SystemMacServices::AXUIElementPerformAction(const Element& element,
                                                    const std::string& action) {
    CFHandle name = cfObjects().string(action);
    return ::AXUIElementPerformAction(CFObjects::axElement(element), name.as<CFStringRef>());
}

AXError SystemMacServices::AXUIElementSetMessagingTimeout(const Element& element, float seconds) {
    return ::AXUIElementSetMessagingTimeout(CFObjects::axElement(element), seconds);
}

Answer<Pid> SystemMacServices::AXUIElementGetPid(const Element& element) {
    pid_t pid = 0;
    const ::AXError error = ::AXUIElementGetPid(CFObjects::axElement(element), &pid);
    return {error, pid};
}

Answer<Element> SystemMacServices::AXUIElementCopyElementAtPosition(const Element& application,
                                                                    float x, float y) {
    AXUIElementRef found = nullptr;
    const ::AXError error =
        ::AXUIElementCopyElementAtPosition(CFObjects::axElement(application), x, y, &found);
    CFHandle owned = CFHandle::adopt(found);
    if (error != kAXErrorSuccess || !owned) return {error, Element()};
    return {error, cfObjects().elementOf(owned.get())};
}

bool SystemMacServices::hasAXUIElementGetWindow() {
    void* found = dlsym(RTLD_DEFAULT, "_AXUIElementGetWindow");
    if (found) getWindow.store(found);
    return found != nullptr;
}

Answer<CGWindowID> SystemMacServices::AXUIElementGetWindow(const Element& element) {
    auto function = reinterpret_cast<GetWindowFunction>(getWindow.load());
    // Called without the lookup having found it: as if the function were missing.
    if (function == nullptr) return {kAXErrorNotImplemented, 0};
    CGWindowID number = 0;
    const ::AXError error = function(CFObjects::axElement(element), &number);
    return {error, number};
}

}  // namespace quill::mac
