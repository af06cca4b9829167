// Request lines as the dispatcher sees them: every line becomes a validated
// Request, or the exact failure to answer with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/envelope.h"
#include "core/helper_error.h"
#include "core/json.h"

namespace quill {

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
};

std::string_view wireName(Op op);
// Exact, case-sensitive.
std::optional<Op> opFromWire(std::string_view name);

struct Request {
    std::string id;
    Op op = Op::hello;
    Json args = Json::object();
    std::optional<ActRequest> act;          // present exactly for a valid act
    std::optional<OpenAppRequest> openApp;  // present exactly for a valid open_app
};

struct ParseFailure {
    std::optional<std::string> id;  // present once the id was read and checked
    HelperError error;
};

using ParseOutcome = std::variant<Request, ParseFailure>;

// Never throws, whatever the bytes.
ParseOutcome parseRequest(std::string_view line);
// Per-operation checks; may fill request.act or request.openApp.
void validate(Request& request);

}  // namespace quill
