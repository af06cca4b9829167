// Synthetic keyboard and mouse events, posted where hardware events enter.
// Every event carries the marker in its user-data field, and every post
// records its time and, for the mouse, its point: the input watch tells the
// helper's own events from a person's by them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/focus_guard.h"
#include "mac/mac_services.h"

namespace quill::mac {

struct InjectorTiming {
    double typingPause = 0.004;  // after every character typed
    double clickSettle = 0.03;   // between the pointer's arrival and the press
};

class Injector {
  public:
    using Timing = InjectorTiming;
    // Any fixed non-zero value, the same for the injector and the input watch.
    static constexpr std::int64_t marker = 0x71756c6c6d657265;  // "qullmere"

    explicit Injector(std::shared_ptr<MacServices> services, Timing timing = {});

    // A named key with modifiers, or one character typed (shift at most).
    void key(const std::string& name, const std::vector<std::string>& modifiers);
    // One key-down and key-up pair carrying the text itself.
    void character(const std::string& text);
    // Types perceived character by character, asking shouldStop before each;
    // answers how many were typed. Around a key that can move the focus (Tab,
    // Return) it asks the guard, and stops when the guard says so.
    std::size_t type(const std::string& text, const std::function<bool()>& shouldStop,
                     const FocusGuard& guard = {});
    // Moves to the point and clicks `count` times; false when stopped before
    // every click was sent.
    bool click(CGPoint at, const std::string& button, std::int64_t count,
               const std::function<bool()>& shouldStop);
    void scroll(CGPoint at, double dx, double dy);

    // What the input watch compares with: the time of the last post and the
    // point of the last mouse post.
    TimePoint lastInjection() const;
    CGPoint lastPoint() const;
    // How many events of the type were posted, counted before each post.
    std::uint32_t posted(std::uint32_t type) const;

  private:
    void post(const EventRef& event, std::optional<CGPoint> point);
    EventRef mustMake(EventRef event);

    std::shared_ptr<MacServices> services;
    Timing timing;
    EventSourceRef source;
    mutable std::mutex
        lock;  // guards the two below: posts on the request queue, reads on the watch
    TimePoint lastInjection_ = TimePoint::min();
    CGPoint lastPoint_;
    std::map<std::uint32_t, std::uint32_t> postedByType;
};

}  // namespace quill::mac
