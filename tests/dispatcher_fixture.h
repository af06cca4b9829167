// A dispatcher on a fake desktop with a settable clock, a clock for its
// waits that jumps, and captured events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/classifier.h"
#include "core/dispatcher.h"
#include "core/lexicon.h"
#include "fake_desktop.h"
#include "stepping_clock.h"

namespace quill::testing {

class DispatcherTest : public ::testing::Test {
  public:
    DispatcherTest()
        : desktop(std::make_shared<FakeDesktop>()),
          dispatcher(Dispatcher::create(
              desktop, classifier(),
              [this] {
                  if (onClockRead) onClockRead();
                  return clock;
              },
              [this](const Json& event) {
                  std::lock_guard guard(eventLock);
                  events.push_back(event);
              },
              waits)) {}

    static const CommitClassifier& classifier() {
        static const CommitClassifier instance(Lexicon::embedded());
        return instance;
    }

    // Runs one request line; answers the whole answer object.
    Json send(const std::string& line) { return dispatcher->handle(line); }
    // Runs one request and expects success; answers its result.
    Json ok(const std::string& op, const Json& args = Json::object()) {
        Json answer = send(Json{{"id", "t"}, {"op", op}, {"args", args}}.dump());
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["result"];
    }
    Json error(const std::string& op, const Json& args = Json::object()) {
        Json answer = send(Json{{"id", "t"}, {"op", op}, {"args", args}}.dump());
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        return answer["error"];
    }
    std::vector<Json> takeEvents() {
        std::lock_guard guard(eventLock);
        return std::exchange(events, {});
    }

    TimePoint clock = Wire::parseTime("2026-01-01T10:00:00.000Z").value();
    // Called on every read of the dispatcher's clock when set; may throw.
    std::function<void()> onClockRead;
    // What settle and wait pause on: it jumps to each pause's end.
    std::shared_ptr<SteppingClock> waits = std::make_shared<SteppingClock>();
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<Dispatcher> dispatcher;
    std::mutex eventLock;  // events arrive from test threads acting as watches
    std::vector<Json> events;
};

inline AppIdentity macApp(const std::string& bundleId) {
    AppIdentity app;
    app.platform = "macos";
    app.bundleId = bundleId;
    return app;
}

}  // namespace quill::testing
