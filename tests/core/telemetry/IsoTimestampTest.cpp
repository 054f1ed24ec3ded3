#include "core/telemetry/IsoTimestamp.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kavetra {
namespace {

TEST(IsoTimestamp, MillisecondsAndZ) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1797130900123, "2026-12-13T03:01:40.123Z"},
        {1797130900005, "2026-12-13T03:01:40.005Z"},
        {1797130900999, "2026-12-13T03:01:40.999Z"},
        // The last millisecond of a leap day and of a year.
        {1709251199999, "2024-02-29T23:59:59.999Z"},
        {1735689599999, "2024-12-31T23:59:59.999Z"},
        // Before 1970 the milliseconds still count forward within their second.
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoTimestamp(c.ms), c.text) << c.ms;
    }
}

} // namespace
} // namespace kavetra
