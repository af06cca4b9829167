#include <gtest/gtest.h>

#include "core/wire.h"

namespace quill {
namespace {

TEST(WireSmoke, EncodesSortedCompactLine) {
    EXPECT_EQ(Wire::encode(Wire::response(std::string("a"), Json{{"url", "a/b"}})),
              R"({"id":"a","ok":true,"result":{"url":"a/b"}})");
}

}  // namespace
}  // namespace quill
