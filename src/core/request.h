// Request lines as the dispatcher sees them: every line becomes a validated
// Request, or the exact failure to answer with.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/classifier.h"
#include "core/desktop/helper_error.h"
#include "core/desktop/json.h"
#include "core/element_query.h"
#include "core/envelope.h"

namespace quill {

// The position of an operation's row in the operations table (operations.h),
// named for the code and tests that name one.
enum class Op {
    hello,
    permissions,
    displays,
    classify,
    configure,
    lease,
    status,
    act,
    shutdown,
    observe,
    screenshot,
    requestPermission,
    listApps,
    listWindows,
    openApp,
    siteWatch,
    find,
    wait,
};

std::string_view wireName(Op op);
// Exact, case-sensitive.
std::optional<Op> opFromWire(std::string_view name);

// The typed arguments of the operations, decoded once by validate(); the
// operations read nothing else.
struct NoArgs {};
struct ClassifyArgs {
    ClassifyInput input;
};
struct ConfigureArgs {
    std::vector<AppIdentity> blockedApps;
};
struct LeaseArgs {
    bool acquire = false;  // else release
    std::string leaseId;
};
// The limits an observe uses when the broker names none; also those of a
// window never observed, when act reads it.
inline constexpr int defaultObserveDepth = 40;
inline constexpr int defaultObserveNodes = 1500;
// The longest settle an observe or act may ask for, in seconds.
inline constexpr double maxSettle = 10;
struct ObserveArgs {
    std::string windowId;
    int maxDepth = defaultObserveDepth;
    int maxNodes = defaultObserveNodes;
    double settle = 0;                     // seconds; 0 reads once, as always
    std::optional<std::string> ifChanged;  // a version: answer "unchanged" when it still is
};
inline constexpr int defaultFindResults = 20;
struct FindArgs {
    std::string windowId;
    ElementQuery query;
    int maxResults = defaultFindResults;
    int maxDepth = defaultObserveDepth;
    int maxNodes = defaultObserveNodes;
};
// What a wait waits for: exactly one of these.
struct WaitCondition {
    enum class Kind { element, elementGone, changedFrom, settled, window };
    Kind kind = Kind::settled;
    std::optional<ElementQuery> query;  // element, elementGone
    std::string version;                // changedFrom
    std::optional<std::int32_t> pid;    // window
    std::optional<std::string> titleContains;
};
inline constexpr double defaultWaitTimeout = 5;
struct WaitArgs {
    std::optional<std::string> windowId;  // every condition but window
    double timeout = defaultWaitTimeout;  // seconds
    WaitCondition until;
    int maxDepth = defaultObserveDepth;
    int maxNodes = defaultObserveNodes;
};
struct ScreenshotArgs {
    std::string windowId;
    int maxWidth = 1600;
};
struct RequestPermissionArgs {
    std::string name;
};
struct ListWindowsArgs {
    std::optional<std::int32_t> pid;
};
struct SiteWatchArgs {
    bool on = false;
};

struct Request {
    std::string id;
    Op op = Op::hello;
    Json args = Json::object();  // as sent, for the record
    std::any arguments;          // what the operation reads: its row's type

    // The typed arguments, or null when the operation has others.
    template <class T>
    const T* get() const {
        return std::any_cast<T>(&arguments);
    }
};

struct ParseFailure {
    std::optional<std::string> id;  // present once the id was read and checked
    HelperError error;
};

using ParseOutcome = std::variant<Request, ParseFailure>;

// Never throws, whatever the bytes. `appIds`: the form of open_app's id.
ParseOutcome parseRequest(std::string_view line, AppIdForm appIds = AppIdForm::bundleId);
// The operation's own checks, which fill request.arguments.
void validate(Request& request, AppIdForm appIds = AppIdForm::bundleId);

}  // namespace quill
