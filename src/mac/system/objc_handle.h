// One Objective-C object held for the layer (a content filter, a dispatch
// queue); ARC releases it when the handle goes. For Objective-C++ sources.
#pragma once

#ifndef __OBJC__
#error "objc_handle.h holds an Objective-C object: include it from .mm sources only"
#endif

#include <memory>

#include "mac/system/platform_sdk.h"

namespace quill::mac {

class ObjCHandle : public PlatformObject {
  public:
    explicit ObjCHandle(id object) : object_(object) {}

    // A handle for the layer; nothing for nil.
    static std::shared_ptr<PlatformObject> share(id object) {
        if (object == nil) return nullptr;
        return std::make_shared<ObjCHandle>(object);
    }
    // The object of a handle the layer passes back, as its class; nil for none.
    template <class T>
    static T of(const std::shared_ptr<PlatformObject>& handle) {
        const auto* mine = dynamic_cast<const ObjCHandle*>(handle.get());
        return mine ? (T)mine->object_ : nil;
    }

  private:
    id object_;
};

}  // namespace quill::mac
