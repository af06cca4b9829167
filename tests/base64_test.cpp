#include "core/base64.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(Base64, EncodesTheStandardTestVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors)
        EXPECT_EQ(base64Encode(std::vector<std::uint8_t>(plain.begin(), plain.end())), encoded)
            << plain;
}

TEST(Base64, UsesTheStandardAlphabetWithoutLineBreaks) {
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    bytes[0] = 0xfb;
    bytes[1] = 0xff;
    bytes[2] = 0xbf;
    std::string out = base64Encode(bytes);
    EXPECT_EQ(out.size(), 4000u);
    EXPECT_EQ(out.substr(0, 4), "+/+/");
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quill
