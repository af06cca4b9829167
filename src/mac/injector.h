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
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/clock.h"
#include "core/desktop/focus_guard.h"
#include "core/desktop/helper_error.h"
#include "mac/mac_services.h"

namespace quill::mac {

struct InjectorTiming {
    double typingPause = 0.004;  // after every character typed
    double clickSettle = 0.03;   // between the pointer's arrival and the press
    // Where the focus is, is checked again before each run of keys: at most
    // this many characters, and no longer than this many seconds, apart.
    // Before every key: the check is four messages to the app, which add
    // 18% to a character's time at 0.2 ms a message and 37% at 0.5 ms
    // (bench/mac_takeover_bench), against up to three keys in the wrong
    // place with a run of four.
    std::size_t keysPerCheck = 1;
    double keyRunTime = 0.05;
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
    // How far typing went: the characters sent, and why it stopped early
    // when a guard stopped it.
    struct Typed {
        std::size_t sent = 0;
        std::optional<HelperError> stoppedBy;
    };
    // Types perceived character by character, asking shouldStop before each.
    // It asks the guard before each run of keys (timing.keysPerCheck
    // characters or timing.keyRunTime seconds at most), before every key
    // that can press something (Tab, Return, space), and around every key
    // that can move the focus (Tab, Return); it stops at the first key the
    // guard refuses.
    Typed typeGuarded(const std::string& text, const std::function<bool()>& shouldStop,
                      const FocusGuard& guard);
    // The same without a guard; answers how many were typed.
    std::size_t type(const std::string& text, const std::function<bool()>& shouldStop);
    // Moves to the point and clicks `count` times; false when stopped before
    // every click was sent. `beforePress`, when given, runs once the pointer
    // is there, right before the first press, and refuses it by throwing.
    bool click(CGPoint at, const std::string& button, std::int64_t count,
               const std::function<bool()>& shouldStop,
               const std::function<void()>& beforePress = {});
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
