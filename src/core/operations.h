// The operations table: one row per operation, holding its wire name, the
// reader of its typed arguments and its handler on the dispatcher. Adding an
// operation is adding a row (and, for code that names it, an Op).
//
// Parsing a request reads the row's arguments; running it hands exactly that
// type to the row's handler, so no operation digs in JSON or guesses a type.
#pragma once

#include <any>
#include <span>
#include <string_view>

#include "core/desktop/json.h"
#include "core/envelope.h"
#include "core/request.h"

namespace quill {

class Dispatcher;

struct Operation {
    std::string_view wireName;
    // The typed arguments, checked; throws HelperError with the exact message.
    std::any (*parse)(const Json& args, AppIdForm appIds);
    // Runs the request on the dispatcher, with the arguments parse made.
    Json (*run)(Dispatcher& dispatcher, const Request& request);
};

// Every operation; an Op is the position of its row.
std::span<const Operation> operations();
// The row of `op`, or null past the last.
const Operation* operation(Op op);

}  // namespace quill
