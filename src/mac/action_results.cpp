#include "mac/action_results.h"

#include <algorithm>
#include <array>

namespace quill::mac {
namespace {

// The request certainly did not reach the app's state.
constexpr std::array<AXError, 6> rejected{kAXErrorIllegalArgument,      kAXErrorInvalidUIElement,
                                          kAXErrorAttributeUnsupported, kAXErrorActionUnsupported,
                                          kAXErrorNotImplemented,       kAXErrorNoValue};

}  // namespace

void check(AXError result, const std::string& what) {
    if (result == kAXErrorSuccess) return;
    const std::string code = std::to_string(result);
    if (std::find(rejected.begin(), rejected.end(), result) != rejected.end())
        throw HelperError(ErrorCode::actionFailed, what + " was rejected (AXError " + code + ")",
                          ResultStatus::failed);
    if (result == kAXErrorCannotComplete)
        throw HelperError(ErrorCode::actionFailed, what + ": the app did not answer in time",
                          ResultStatus::uncertain);
    throw HelperError(ErrorCode::actionFailed, what + " failed (AXError " + code + ")",
                      ResultStatus::uncertain);
}

Element targetElement(const RawNode* node) {
    if (node == nullptr || !node->handle)
        throw HelperError(ErrorCode::elementNotFound, "the action names no element to act on",
                          ResultStatus::refused);
    // Every handle of a snapshot this layer read holds one of its elements.
    return Element(std::static_pointer_cast<const ElementObject>(node->handle));
}

PerformOutcome outcome(std::string method, ResultStatus status, std::optional<Json> readback,
                       Json details) {
    return PerformOutcome{std::move(method), status, std::move(readback), std::move(details)};
}

}  // namespace quill::mac
