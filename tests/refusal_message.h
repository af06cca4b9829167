// The message of the bad_request that a parser throws, checking that it is one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/desktop/helper_error.h"

namespace quill {

// "" when `parse` throws nothing.
inline std::string refusalMessage(const std::function<void()>& parse) {
    try {
        parse();
    } catch (const HelperError& error) {
        EXPECT_EQ(error.code(), ErrorCode::badRequest);
        EXPECT_EQ(error.status(), ResultStatus::refused);
        EXPECT_TRUE(error.details().empty());
        return error.message();
    }
    return "";
}

}  // namespace quill
