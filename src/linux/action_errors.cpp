#include "linux/action_errors.h"

#include "core/desktop/helper_error.h"

namespace quill::linux_desktop {
namespace {

bool rejected(const std::string& error) {
    for (const char* name : {"UnknownMethod", "UnknownObject", "UnknownInterface", "InvalidArgs",
                             "ServiceUnknown", "NotSupported"})
        if (error.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

bool timedOut(const Reply& reply) {
    return reply.error && (reply.error->find("NoReply") != std::string::npos ||
                           reply.error->find("Timeout") != std::string::npos ||
                           reply.error->find("no reply") != std::string::npos);
}

void checkReply(const Reply& reply, const std::string& what) {
    if (reply.error) {
        if (rejected(*reply.error))
            throw HelperError(ErrorCode::actionFailed,
                              what + " was rejected (" + *reply.error + ")", ResultStatus::failed);
        if (timedOut(reply))
            throw HelperError(ErrorCode::actionFailed, what + ": the app did not answer in time",
                              ResultStatus::uncertain);
        throw HelperError(ErrorCode::actionFailed, what + " failed (" + *reply.error + ")",
                          ResultStatus::uncertain);
    }
    if (reply.value && g_variant_is_of_type(reply.value.get(), G_VARIANT_TYPE("(b)"))) {
        gboolean done = FALSE;
        g_variant_get(reply.value.get(), "(b)", &done);
        if (!done)
            throw HelperError(ErrorCode::actionFailed, what + " was rejected by the app",
                              ResultStatus::failed);
    }
}

}  // namespace quill::linux_desktop
