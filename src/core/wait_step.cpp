#include "core/wait_step.h"

#include <algorithm>

#include "core/desktop/text.h"
#include "core/element_search.h"

namespace quill {

WaitStep::WaitStep(Services services_, const WaitArgs& args_)
    : services(std::move(services_)), args(args_), start(services.waiter.now()) {}

Json WaitStep::answer(bool met, Json fields) {
    fields["met"] = met;
    fields["waitedMs"] = services.waiter.msSince(start);
    if (auto version = fields.find("observationVersion"); version != fields.end())
        services.issued.note(version->get<std::string>());
    return fields;
}

Json WaitStep::run() {
    using Kind = WaitCondition::Kind;
    ChangeWaiter& waiter = services.waiter;
    try {
        if (args.until.kind == Kind::settled) {
            auto settled = waiter.settle([&] { return services.read(*args.windowId); },
                                         args.timeout, services.released);
            Json fields = {{"observationVersion", settled.observation->version()}};
            if (!settled.settled)
                fields["endedBy"] = services.released() ? "lease_released" : "timeout";
            return answer(settled.settled, std::move(fields));
        }
        while (true) {
            if (auto met = check()) return *met;
            if (services.released()) return answer(false, {{"endedBy", "lease_released"}});
            const double left = args.timeout - waiter.secondsSince(start);
            if (left <= 0) return answer(false, {{"endedBy", "timeout"}});
            waiter.pause(std::min(waiter.pollInterval(), left));
        }
    } catch (const HelperError& error) {
        if (error.code() != ErrorCode::windowNotFound) throw;
        // The window went while the wait watched it: whatever was in it is
        // gone too, and nothing else can come of it.
        const bool met = args.until.kind == Kind::elementGone;
        Json fields = {{"windowClosed", true}};
        if (!met) fields["endedBy"] = "window_closed";
        return answer(met, std::move(fields));
    }
}

std::optional<Json> WaitStep::check() {
    using Kind = WaitCondition::Kind;
    if (args.until.kind == Kind::window) return checkWindow();
    auto observation = services.read(*args.windowId);
    const std::string& version = observation->version();
    switch (args.until.kind) {
        case Kind::changedFrom:
            if (version == args.until.version) return std::nullopt;
            return answer(true, {{"observationVersion", version}});
        case Kind::element:
        case Kind::elementGone: {
            Json match = ElementSearch(*observation, services.classifier).first(*args.until.query);
            const bool present = !match.is_null();
            if (args.until.kind == Kind::element) {
                if (!present) return std::nullopt;
                return answer(true, {{"observationVersion", version}, {"match", std::move(match)}});
            }
            // A cut reading cannot show that an element is gone.
            if (present || observation->truncated()) return std::nullopt;
            return answer(true, {{"observationVersion", version}});
        }
        default:
            return std::nullopt;
    }
}

std::optional<Json> WaitStep::checkWindow() {
    const auto& wanted = args.until;
    const std::string title = wanted.titleContains ? lowerCase(*wanted.titleContains) : "";
    for (const auto& window : services.windows(wanted.pid)) {
        if (wanted.pid && window.pid != *wanted.pid) continue;
        if (wanted.titleContains && lowerCase(window.title).find(title) == std::string::npos)
            continue;
        return answer(true, {{"window", services.windowJSON(window)}});
    }
    return std::nullopt;
}

}  // namespace quill
