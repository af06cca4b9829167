#include "core/desktop/bounded.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quill {
namespace {

// A one-way latch shared with work that may outlive the call under test.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

struct App {
    std::int32_t pid;
    std::string name;
};

std::int32_t pidOf(const App& app) {
    return app.pid;
}

TEST(BoundedMap, EmptyListAnswersAtOnceWithoutCallingBack) {
    std::atomic<int> calls{0};
    auto result = boundedMap<App, std::string>(
        {},
        [&](const App& app) {
            ++calls;
            return app.pid;
        },
        10.0,
        [&](const App& app) {
            ++calls;
            return app.name;
        });
    EXPECT_TRUE(result.values.empty());
    EXPECT_TRUE(result.late.empty());
    EXPECT_EQ(calls.load(), 0);
}

TEST(BoundedMap, ResultsComeInItemOrderWhateverOrderWorkFinishes) {
    // Item i may finish only after item i+1 has: the last item finishes first.
    struct Order {
        std::mutex lock;
        std::condition_variable changed;
        int nextToFinish = 4;
    };
    auto order = std::make_shared<Order>();
    std::vector<App> apps{{10, "a"}, {11, "b"}, {12, "c"}, {13, "d"}, {14, "e"}};
    std::atomic<int> pidCalls{0};
    auto result = boundedMap<App, std::string>(
        apps,
        [&](const App& app) {
            ++pidCalls;
            return app.pid;
        },
        30.0,
        [order](const App& app) {
            const int index = app.pid - 10;
            std::unique_lock<std::mutex> guard(order->lock);
            order->changed.wait(guard, [&] { return order->nextToFinish == index; });
            --order->nextToFinish;
            order->changed.notify_all();
            return app.name + "!";
        });
    EXPECT_EQ(result.values, (std::vector<std::string>{"a!", "b!", "c!", "d!", "e!"}));
    EXPECT_TRUE(result.late.empty());
    EXPECT_EQ(pidCalls.load(), 0);
}

TEST(BoundedMap, HangingItemIsReportedLateAndKeepsRunningSafely) {
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<Gate>();
    BoundedResult<std::string> result;
    {
        // The items and the work's captures go away with this scope, while the
        // hanging work still runs.
        std::vector<App> apps{{41, "fast"}, {42, "hung"}};
        result = boundedMap<App, std::string>(apps, pidOf, 0.2, [gate, finished](const App& app) {
            if (app.pid == 42) {
                gate->wait();
                finished->open();
            }
            return app.name;
        });
    }
    EXPECT_EQ(result.values, std::vector<std::string>{"fast"});
    ASSERT_EQ(result.late.size(), 1u);
    EXPECT_EQ(result.late[0].pid, 42);
    EXPECT_GE(result.late[0].elapsedMs, 200);

    gate->open();
    finished->wait();
    EXPECT_EQ(result.values, std::vector<std::string>{"fast"});
}

TEST(BoundedMap, LateItemsShareOneElapsedTimeAndKeepItemOrder) {
    auto gate = std::make_shared<Gate>();
    std::vector<App> apps{{1, "x"}, {2, "y"}, {3, "z"}, {4, "w"}};
    auto result = boundedMap<App, int>(apps, pidOf, 0.05, [gate](const App& app) {
        if (app.pid != 2) gate->wait();
        return app.pid;
    });
    gate->open();
    EXPECT_EQ(result.values, std::vector<int>{2});
    ASSERT_EQ(result.late.size(), 3u);
    EXPECT_EQ(result.late[0].pid, 1);
    EXPECT_EQ(result.late[1], (LateItem{3, result.late[0].elapsedMs}));
    EXPECT_EQ(result.late[2], (LateItem{4, result.late[0].elapsedMs}));
}

TEST(BoundedMap, LateResultNeverReachesALaterCall) {
    auto releaseFirst = std::make_shared<Gate>();
    auto firstDone = std::make_shared<Gate>();
    std::vector<App> first{{7, "old"}};
    auto earlier = boundedMap<App, std::string>(first, pidOf, 0.05, [=](const App& app) {
        releaseFirst->wait();
        firstDone->open();
        return app.name;
    });
    ASSERT_EQ(earlier.late, std::vector<LateItem>({LateItem{7, earlier.late.at(0).elapsedMs}}));

    // The earlier call's work finishes while this call is still waiting.
    std::vector<App> second{{7, "new"}, {8, "other"}};
    auto later = boundedMap<App, std::string>(second, pidOf, 30.0, [=](const App& app) {
        if (app.pid == 7) {
            releaseFirst->open();
            firstDone->wait();
        }
        return app.name;
    });
    EXPECT_EQ(later.values, (std::vector<std::string>{"new", "other"}));
    EXPECT_TRUE(later.late.empty());
    EXPECT_TRUE(earlier.values.empty());
}

TEST(BoundedMap, WorkThatThrowsIsReportedLate) {
    std::vector<App> apps{{5, "ok"}, {6, "boom"}};
    auto result = boundedMap<App, std::string>(apps, pidOf, 30.0, [](const App& app) {
        if (app.name == "boom") throw std::runtime_error("no windows");
        return app.name;
    });
    EXPECT_EQ(result.values, std::vector<std::string>{"ok"});
    ASSERT_EQ(result.late.size(), 1u);
    EXPECT_EQ(result.late[0].pid, 6);
}

// Polls until `done` holds; false when it still does not after ten seconds.
bool eventually(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(BoundedMap, ThreadsAreCappedOverAllCallsAndNamed) {
    using bounded_detail::maxThreads;
    using bounded_detail::runningThreads;
    // Threads of earlier tests end once their work has.
    ASSERT_TRUE(eventually([] { return runningThreads() == 0; }));

    struct Shared {
        Gate gate;
        std::atomic<std::size_t> started{0};
        std::atomic<std::size_t> misnamed{0};
    };
    auto shared = std::make_shared<Shared>();
    std::vector<App> apps;
    for (std::int32_t pid = 1; pid <= 70; ++pid) apps.push_back({pid, "hung"});
    auto result = boundedMap<App, int>(apps, pidOf, 0.05, [shared](const App& app) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // Linux keeps 15 bytes of a thread name.
        if (std::string(name).substr(0, 15) != "quillmere.bound") ++shared->misnamed;
        ++shared->started;
        shared->gate.wait();
        return app.pid;
    });
    EXPECT_TRUE(result.values.empty());
    EXPECT_EQ(result.late.size(), 70u);

    // Past the cap, items get no thread at all, rather than one later.
    EXPECT_EQ(runningThreads(), maxThreads);
    EXPECT_TRUE(eventually([&] { return shared->started == maxThreads; }));
    auto more = boundedMap<App, int>({{71, "one more"}}, pidOf, 0.05,
                                     [](const App& app) { return app.pid; });
    EXPECT_EQ(more.late, std::vector<LateItem>({LateItem{71, more.late.at(0).elapsedMs}}));

    shared->gate.open();
    EXPECT_TRUE(eventually([] { return runningThreads() == 0; }));
    EXPECT_EQ(shared->started, maxThreads);
    EXPECT_EQ(shared->misnamed, 0u);
}

}  // namespace
}  // namespace quill
