// One Core Foundation reference, released exactly once: when the handle goes.
// The layer holds platform objects (events, sources, code, images) through
// PlatformObject handles, so this is one; the binding's own temporaries use
// it as a plain value.
#pragma once

#include <memory>
#include <utility>

#include "mac/system/platform_sdk.h"

namespace quill::mac {

class CFHandle : public PlatformObject {
  public:
    CFHandle() = default;
    // Takes over a reference the caller owns (a Create or Copy call's answer).
    static CFHandle adopt(CFTypeRef object) { return CFHandle(object); }
    // Takes a reference of its own to an object the caller only borrows.
    static CFHandle retain(CFTypeRef object) {
        if (object) CFRetain(object);
        return CFHandle(object);
    }
    // A handle for the layer; nothing for no object.
    static std::shared_ptr<PlatformObject> share(CFHandle handle) {
        if (!handle) return nullptr;
        return std::make_shared<CFHandle>(std::move(handle));
    }
    // The object of a handle the layer passes back; nullptr for none.
    template <class T>
    static T of(const std::shared_ptr<PlatformObject>& object) {
        const auto* handle = dynamic_cast<const CFHandle*>(object.get());
        return handle ? handle->as<T>() : nullptr;
    }

    CFHandle(CFHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CFHandle& operator=(CFHandle&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    CFHandle(const CFHandle&) = delete;
    CFHandle& operator=(const CFHandle&) = delete;
    ~CFHandle() override { reset(); }

    explicit operator bool() const { return object_ != nullptr; }
    CFTypeRef get() const { return object_; }
    // The object as its own type (CFStringRef, CGEventRef, ...).
    template <class T>
    T as() const {
        return static_cast<T>(const_cast<void*>(object_));
    }
    // Hands the reference to the caller, who then releases it.
    CFTypeRef release() { return std::exchange(object_, nullptr); }

  private:
    explicit CFHandle(CFTypeRef object) : object_(object) {}
    void reset() {
        if (object_) CFRelease(std::exchange(object_, nullptr));
    }

    CFTypeRef object_ = nullptr;
};

}  // namespace quill::mac
