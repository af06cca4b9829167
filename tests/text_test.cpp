// How a number reads as an element's value, the same on every platform.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/desktop/text.h"

namespace quill {
namespace {

struct NumberCase {
    double value;
    const char* text;
};

TEST(NumberText, Table) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {42, "42"},
        {-7, "-7"},
        {0.5, "0.5"},
        {-2.75, "-2.75"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {999999999999999, "999999999999999"},
        // Whole numbers from 1e15 up to 9.2e18 are whole digits too.
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {123456789012345678.0, "123456789012345680"},
        {9.1e18, "9100000000000000000"},
        {-9.1e18, "-9100000000000000000"},
        {9199999999999999e3, "9199999999999998976"},
        // From 9.2e18 on, sixteen significant digits.
        {9.2e18, "9.2e+18"},
        {-9.2e18, "-9.2e+18"},
        {1e19, "1e+19"},
        {1.5e300, "1.5e+300"},
        {infinity, "inf"},
        {-infinity, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace quill
