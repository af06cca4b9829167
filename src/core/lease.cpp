#include "core/lease.h"

namespace quill {

std::int64_t Lease::acquire(const std::string& id) {
    std::lock_guard guard(lock);
    id_ = id;
    interrupted_ = false;
    return ++epoch_;
}

bool Lease::release(const std::string& id) {
    std::lock_guard guard(lock);
    if (!id_ || *id_ != id) return false;
    id_.reset();
    interrupted_ = false;
    return true;
}

std::optional<std::string> Lease::interrupt() {
    std::lock_guard guard(lock);
    if (!id_ || interrupted_) return std::nullopt;
    interrupted_ = true;
    return id_;
}

std::optional<std::string> Lease::leaseId() const {
    std::lock_guard guard(lock);
    return id_;
}

std::int64_t Lease::epoch() const {
    std::lock_guard guard(lock);
    return epoch_;
}

bool Lease::held() const {
    std::lock_guard guard(lock);
    return id_.has_value();
}

bool Lease::interrupted() const {
    std::lock_guard guard(lock);
    return interrupted_;
}

bool Lease::shouldStop(const std::string& leaseId_) const {
    // One critical section: read apart, a release and a new acquire between
    // the reads could look like a lease that was never let go.
    std::lock_guard guard(lock);
    return interrupted_ || !id_ || *id_ != leaseId_;
}

std::optional<Lease::Stop> Lease::stopReason(const std::string& leaseId_) const {
    std::lock_guard guard(lock);
    if (!id_ || *id_ != leaseId_) return Stop::broker;
    if (interrupted_) return Stop::person;
    return std::nullopt;
}

}  // namespace quill
