#include "sim/sim_scheduler.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quill::sim {

SimScheduler::SimScheduler(SimState& state_, std::function<void(const Entry&)> react_)
    : state(state_), react(std::move(react_)) {
    state.clock->addScheduler(lock, wake);
    thread = std::thread([this] { run(); });
}

SimScheduler::~SimScheduler() {
    stop();
}

void SimScheduler::stop() {
    if (!thread.joinable()) return;
    state.clock->removeScheduler(lock);
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void SimScheduler::schedule(double seconds, std::function<void()> task) {
    auto due =
        state.clock->steadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(std::max(0.0, seconds)));
    {
        std::lock_guard guard(lock);
        scheduled.emplace(due, std::move(task));
    }
    wake.notify_all();
}

void SimScheduler::run() {
    std::unique_lock guard(lock);
    while (!stopping) {
        if (scheduled.empty()) {
            wake.wait(guard);
            continue;
        }
        auto next = scheduled.begin();
        if (state.clock->steadyNow() < next->first) {
            state.clock->waitUntil(guard, wake, next->first);
            continue;
        }
        auto task = std::move(next->second);
        scheduled.erase(next);
        guard.unlock();
        task();
        guard.lock();
    }
}

void SimScheduler::startTimeline() {
    {
        std::lock_guard guard(lock);
        if (timelineStarted) return;
        timelineStarted = true;
    }
    std::vector<Entry> entries;
    {
        std::lock_guard guard(state.lock);
        entries = state.world.timeline;
    }
    for (const Entry& entry : entries)
        schedule(entry.json["at"].get<double>(), [this, entry] { react(entry); });
}

}  // namespace quill::sim
