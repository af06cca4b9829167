#include "core/request.h"

#include <utility>

#include "core/desktop/args.h"
#include "core/desktop/enum_names.h"
#include "core/desktop/text.h"
#include "core/operations.h"
#include "core/wire.h"

namespace quill {
namespace {

ParseFailure failure(std::optional<std::string> id, std::string_view message,
                     ErrorCode code = ErrorCode::badRequest) {
    return ParseFailure{std::move(id),
                        HelperError(code, std::string(message), ResultStatus::refused)};
}

ParseOutcome parseChecked(std::string_view line, AppIdForm appIds) {
    if (line.size() > maxLineBytes) return failure(std::nullopt, "line is over 1048576 bytes");

    constexpr std::string_view notJson = "a request is one JSON object per line";
    // JSON text never holds a raw NUL byte, but the parser takes one as the end
    // of input and would accept whatever follows a complete object.
    if (line.find('\0') != std::string_view::npos) return failure(std::nullopt, notJson);
    Json root = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return failure(std::nullopt, notJson);

    auto idText = Args::asString(Args::member(root, "id"));
    if (!idText || idText->empty() || !graphemeCountAtMost(*idText, 64))
        return failure(std::nullopt, "id must be a string of 1-64 characters");
    std::string id = std::move(*idText);

    auto opName = Args::asString(Args::member(root, "op"));
    if (!opName) return failure(id, "op is missing");
    auto op = opFromWire(*opName);
    if (!op) return failure(id, "unknown op " + *opName, ErrorCode::unknownOp);

    Request request;
    request.id = id;
    request.op = *op;
    if (Json* args = root.contains("args") ? &root["args"] : nullptr; !Args::isAbsent(args)) {
        if (!args->is_object()) return failure(id, "args must be an object");
        request.args = std::move(*args);
    }

    try {
        validate(request, appIds);
    } catch (const std::exception&) {
        return ParseFailure{
            id, HelperError::fromCurrentException(ResultStatus::refused, ErrorCode::badRequest)};
    }
    return request;
}

}  // namespace

std::string_view wireName(Op op) {
    const Operation* row = operation(op);
    return row ? row->wireName : std::string_view();
}

std::optional<Op> opFromWire(std::string_view name) {
    return enumFromWire<Op>(name);
}

void validate(Request& request, AppIdForm appIds) {
    if (const Operation* row = operation(request.op))
        request.arguments = row->parse(request.args, appIds);
}

ParseOutcome parseRequest(std::string_view line, AppIdForm appIds) {
    try {
        return parseChecked(line, appIds);
    } catch (...) {
        // Out of memory or a library surprise: still an answer, never a crash.
        return failure(std::nullopt, "a request is one JSON object per line");
    }
}

}  // namespace quill
