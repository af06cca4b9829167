// Work on many items under one deadline: each item's work runs on its own
// thread, the caller waits at most the deadline, and whatever has not answered
// by then is reported as late instead of holding the caller up. The window
// listing reads every running app this way, so one hung app cannot stall it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quill {

// An item whose work had not finished when the wait ended.
struct LateItem {
    std::int32_t pid = 0;
    // Whole milliseconds from the start of the call to the end of the wait.
    std::int64_t elapsedMs = 0;

    bool operator==(const LateItem&) const = default;
};

template <class Result>
struct BoundedResult {
    std::vector<Result> values;  // the results that came in time, in item order
    std::vector<LateItem> late;  // the items that did not, in item order
};

namespace bounded_detail {

// At most this many work threads run at once, over all calls together.
inline constexpr std::size_t maxThreads = 64;
// How many run now, late ones from earlier calls included.
std::size_t runningThreads();

// Starts `task` on a new detached thread; false when no thread could be made
// or maxThreads already run.
bool startDetached(std::function<void()> task) noexcept;

// How long to wait for `seconds`; a negative or NaN deadline waits not at all.
std::chrono::steady_clock::duration waitFor(double seconds);

// Shared by the caller and every task of one call. Tasks that outlive the call
// keep it alive and find it closed, so a late result lands nowhere.
template <class Result>
struct BoundedBox {
    explicit BoundedBox(std::size_t count) : done(count) {}

    std::mutex lock;  // guards everything below
    std::condition_variable left;
    std::vector<std::optional<Result>> done;
    std::size_t running = 0;
    bool closed = false;
};

}  // namespace bounded_detail

// Runs `work` once per item, concurrently, and waits until all have finished or
// `deadlineSeconds` have passed. `pid` is called on the caller's thread, after
// the wait, for late items only. Work still running when the call returns goes
// on to its end on its own thread, with its own copy of the item and of `work`;
// `work` must therefore not rely on anything the caller frees afterwards. Work
// that throws gives no result, so its item is reported late, as is an item
// that gets no thread because too many are still running.
template <class Item, class Result>
BoundedResult<Result> boundedMap(const std::vector<Item>& items,
                                 const std::function<std::int32_t(const Item&)>& pid,
                                 double deadlineSeconds, std::function<Result(const Item&)> work) {
    using Box = bounded_detail::BoundedBox<Result>;
    const auto start = std::chrono::steady_clock::now();
    if (items.empty()) return {};

    auto box = std::make_shared<Box>(items.size());
    auto shared = std::make_shared<const std::function<Result(const Item&)>>(std::move(work));
    for (std::size_t index = 0; index < items.size(); ++index) {
        {
            std::lock_guard<std::mutex> guard(box->lock);
            ++box->running;
        }
        auto task = [box, shared, index, item = items[index]]() {
            std::optional<Result> result;
            try {
                result.emplace((*shared)(item));
            } catch (...) {
                // Nobody could receive the error on this thread.
            }
            std::lock_guard<std::mutex> guard(box->lock);
            if (result && !box->closed) box->done[index] = std::move(result);
            --box->running;
            box->left.notify_all();
        };
        if (!bounded_detail::startDetached(std::move(task))) {
            std::lock_guard<std::mutex> guard(box->lock);
            --box->running;
        }
    }

    std::vector<std::optional<Result>> done;
    {
        std::unique_lock<std::mutex> guard(box->lock);
        box->left.wait_until(
            guard, std::chrono::steady_clock::now() + bounded_detail::waitFor(deadlineSeconds),
            [&box] { return box->running == 0; });
        box->closed = true;
        done = std::move(box->done);
    }
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();

    BoundedResult<Result> answer;
    for (std::size_t index = 0; index < done.size(); ++index) {
        if (done[index]) {
            answer.values.push_back(std::move(*done[index]));
        } else {
            answer.late.push_back(
                LateItem{pid(items[index]), static_cast<std::int64_t>(elapsedMs)});
        }
    }
    return answer;
}

}  // namespace quill
