// Code signing (Security), one call each.
#include <optional>
#include <string>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {

Answer<CodeRef> SystemMacServices::SecStaticCodeCreateWithPath(const std::string& path,
                                                               std::uint32_t flags) {
    // The file URL of the path, as the file system spells it.
    CFHandle url = CFHandle::adopt(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), false));
    SecStaticCodeRef code = nullptr;
    const OSStatus status =
        ::SecStaticCodeCreateWithPath(url.as<CFURLRef>(), static_cast<SecCSFlags>(flags), &code);
    return {status, CFHandle::share(CFHandle::adopt(code))};
}

Answer<std::optional<Value>> SystemMacServices::SecCodeCopySigningInformation(const CodeRef& code,
                                                                              std::uint32_t flags) {
    CFDictionaryRef information = nullptr;
    const OSStatus status = ::SecCodeCopySigningInformation(
        CFHandle::of<SecStaticCodeRef>(code), static_cast<SecCSFlags>(flags), &information);
    CFHandle owned = CFHandle::adopt(information);
    if (!owned) return {status, std::nullopt};
    return {status, cfObjects().value(owned.get())};
}

Answer<CodeRef> SystemMacServices::SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags) {
    const CFObjects& cf = cfObjects();
    CFHandle attributes = cf.object(
        Value::dictionaryValue({{cf.text(kSecGuestAttributePid), Value::numberValue(pid)}}));
    SecCodeRef guest = nullptr;
    const OSStatus status = ::SecCodeCopyGuestWithAttributes(
        nullptr, attributes.as<CFDictionaryRef>(), static_cast<SecCSFlags>(flags), &guest);
    return {status, CFHandle::share(CFHandle::adopt(guest))};
}

Answer<RequirementRef> SystemMacServices::SecRequirementCreateWithString(const std::string& text,
                                                                         std::uint32_t flags) {
    CFHandle requirementText = cfObjects().string(text);
    SecRequirementRef requirement = nullptr;
    const OSStatus status = ::SecRequirementCreateWithString(
        requirementText.as<CFStringRef>(), static_cast<SecCSFlags>(flags), &requirement);
    return {status, CFHandle::share(CFHandle::adopt(requirement))};
}

OSStatus SystemMacServices::SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                                 const RequirementRef& requirement) {
    return ::SecCodeCheckValidity(CFHandle::of<SecCodeRef>(code), static_cast<SecCSFlags>(flags),
                                  CFHandle::of<SecRequirementRef>(requirement));
}

}  // namespace quill::mac
