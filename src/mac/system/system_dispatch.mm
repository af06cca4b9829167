// Dispatch queues (libdispatch), one call each. Under ARC a queue is an
// object, held by an ObjCHandle.
#include <functional>
#include <string>

#include "mac/system/objc_handle.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {

DispatchQueueRef SystemMacServices::dispatch_queue_create(const std::string& label) {
    return ObjCHandle::share(::dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_SERIAL));
}

void SystemMacServices::dispatch_async(const DispatchQueueRef& queue, std::function<void()> block) {
    dispatch_queue_t target = ObjCHandle::of<dispatch_queue_t>(queue);
    // libdispatch stops the process on a null queue; the layer always has one.
    if (target == nil) return;
    // The block holds its own copy of the work until the queue has run it.
    ::dispatch_async(target, ^{
      block();
    });
}

}  // namespace quill::mac
