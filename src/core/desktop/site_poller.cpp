#include "core/desktop/site_poller.h"

#include <future>

#include "core/desktop/threads.h"

namespace quill {

SitePoller::SitePoller(std::string threadName, double intervalSeconds,
                       std::function<Reading()> read_, std::shared_ptr<WaitClock> clock_)
    : clock(clock_ ? std::move(clock_) : std::make_shared<RealClock>()),
      interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(intervalSeconds))),
      read(std::move(read_)) {
    clock->addScheduler(lock, wake);
    thread = std::thread([this, name = std::move(threadName)] {
        nameThisThread(name);
        loop();
    });
}

SitePoller::~SitePoller() {
    clock->removeScheduler(lock);
    {
        std::lock_guard guard(lock);
        ending = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void SitePoller::sync(std::function<void()> command) {
    if (std::this_thread::get_id() == thread.get_id()) {
        command();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard guard(lock);
        commands.push_back([&] {
            command();
            done.set_value();
        });
    }
    wake.notify_all();
    finished.wait();
}

void SitePoller::start(Callback onReading) {
    sync([this, onReading = std::move(onReading)] {
        std::lock_guard guard(lock);
        callback = onReading;
        nextTick = clock->steadyNow();  // the first reading at once
    });
}

void SitePoller::stop() {
    sync([this] {
        std::lock_guard guard(lock);
        callback = nullptr;
        nextTick.reset();
    });
}

void SitePoller::loop() {
    std::unique_lock guard(lock);
    for (;;) {
        if (ending) return;
        if (!commands.empty()) {
            auto command = std::move(commands.front());
            commands.pop_front();
            guard.unlock();
            command();
            guard.lock();
            continue;
        }
        if (nextTick && clock->steadyNow() >= *nextTick) {
            Callback current = callback;
            *nextTick += interval;
            // A reading that outlasted the interval is not made up for with
            // readings back to back, as a platform timer would not either.
            const WaitClock::SteadyPoint now = clock->steadyNow();
            if (*nextTick < now) *nextTick = now + interval;
            guard.unlock();
            auto site = read();
            if (current) current(site);
            guard.lock();
            continue;
        }
        if (nextTick)
            clock->waitUntil(guard, wake, *nextTick);
        else
            wake.wait(guard);
    }
}

}  // namespace quill
