// The input lease: the broker's permission to drive the keyboard and mouse.
// Touched from the request queue, the reader thread (preempt) and the input
// watch's thread (a person's input), so every field is read and written under
// one lock, and the lock is never held while calling out.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quill {

class Lease {
  public:
    // Sets the id, bumps the epoch, clears the interrupted flag; replaces any held lease.
    std::int64_t acquire(const std::string& id);
    // Clears the lease when `id` is the one held.
    bool release(const std::string& id);
    // Marks the held lease interrupted, once; answers its id the first time only.
    std::optional<std::string> interrupt();

    std::optional<std::string> leaseId() const;
    std::int64_t epoch() const;
    bool held() const;
    bool interrupted() const;

    // True when a step planned under `leaseId` must stop: the lease was
    // interrupted, released or replaced.
    bool shouldStop(const std::string& leaseId) const;

    enum class Stop { person, broker };
    // Why a step planned under `leaseId` must stop, or nothing when it may
    // go on. Read in one critical section with the stop itself: a release
    // after a person's input clears the flag, and the step must still tell
    // that the person stopped it.
    std::optional<Stop> stopReason(const std::string& leaseId) const;

  private:
    mutable std::mutex lock;
    std::optional<std::string> id_;
    std::int64_t epoch_ = 0;
    bool interrupted_ = false;
};

}  // namespace quill
