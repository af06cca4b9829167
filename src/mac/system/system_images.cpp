// Image sizes and PNG output (CoreGraphics, ImageIO, CoreFoundation), one
// call each.
#include <memory>
#include <string>
#include <vector>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

// An image destination with the growable buffer it writes into.
class ImageDestination : public PlatformObject {
  public:
    CFHandle data;         // CFMutableDataRef
    CFHandle destination;  // CGImageDestinationRef; declared last, so released first
};

ImageDestination* destinationOf(const DestinationRef& handle) {
    return dynamic_cast<ImageDestination*>(handle.get());
}

}  // namespace

std::size_t SystemMacServices::CGImageGetWidth(const ImageRef& image) {
    return ::CGImageGetWidth(CFHandle::of<CGImageRef>(image));
}

std::size_t SystemMacServices::CGImageGetHeight(const ImageRef& image) {
    return ::CGImageGetHeight(CFHandle::of<CGImageRef>(image));
}

DestinationRef SystemMacServices::CGImageDestinationCreateWithData(const std::string& type,
                                                                   std::size_t count) {
    auto made = std::make_shared<ImageDestination>();
    made->data = CFHandle::adopt(CFDataCreateMutable(kCFAllocatorDefault, 0));
    CFHandle typeIdentifier = cfObjects().string(type);
    made->destination = CFHandle::adopt(::CGImageDestinationCreateWithData(
        made->data.as<CFMutableDataRef>(), typeIdentifier.as<CFStringRef>(), count, nullptr));
    if (!made->destination) return nullptr;
    return made;
}

void SystemMacServices::CGImageDestinationAddImage(const DestinationRef& destination,
                                                   const ImageRef& image) {
    ImageDestination* d = destinationOf(destination);
    if (d == nullptr) return;
    ::CGImageDestinationAddImage(d->destination.as<CGImageDestinationRef>(),
                                 CFHandle::of<CGImageRef>(image), nullptr);
}

bool SystemMacServices::CGImageDestinationFinalize(const DestinationRef& destination) {
    ImageDestination* d = destinationOf(destination);
    return d != nullptr && ::CGImageDestinationFinalize(d->destination.as<CGImageDestinationRef>());
}

std::vector<std::uint8_t> SystemMacServices::CFDataGetBytes(const DestinationRef& destination) {
    ImageDestination* d = destinationOf(destination);
    if (d == nullptr) return {};
    auto data = d->data.as<CFDataRef>();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(CFDataGetLength(data)));
    ::CFDataGetBytes(data, CFRange{0, static_cast<CFIndex>(bytes.size())}, bytes.data());
    return bytes;
}

}  // namespace quill::mac
