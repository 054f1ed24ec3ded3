#include "core/view/RecordViewTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace kavetra {
namespace {

TEST(RecordViewTexts, InitialHasTableTextsAndEmptyBoxes) {
    const RecordViewTexts view = RecordViewTexts::initial();
    for (int i = 0; i < channelCount; ++i) {
        const auto index = static_cast<size_t>(i);
        EXPECT_EQ(view.captions[index], ChannelTable::channel(i).caption) << i;
        EXPECT_EQ(view.units[index], ChannelTable::channel(i).unit) << i;
        EXPECT_EQ(view.values[index], "") << i;
    }
}

struct MssiCase {
    double value;
    const char* boxText; // the box held "PREVIOUS" before
};

void PrintTo(const MssiCase& c, std::ostream* out) {
    out->precision(12);
    *out << c.value << " -> " << c.boxText;
}

class RecordViewMssi : public ::testing::TestWithParam<MssiCase> {};

// A value without a hexadecimal text leaves its own box alone and every other box is still
// filled from the new record.
TEST_P(RecordViewMssi, OutOfRangeKeepsThePreviousText) {
    RecordViewTexts view = RecordViewTexts::initial();
    view.values.fill("PREVIOUS");
    TelemetryRecord record;
    record.channelValues[uniqueMssiChannel] = GetParam().value;
    record.channelValues[uptimeChannel] = 90061;
    record.channelValues[12] = -3.5;

    view.showValues(record, ",");

    EXPECT_EQ(view.values[uniqueMssiChannel], GetParam().boxText);
    EXPECT_EQ(view.values[uptimeChannel], "1d 01:01:01");
    EXPECT_EQ(view.values[12], "-3,5");
    EXPECT_EQ(view.values[30], "0"); // the other "Unique MSSI" is a plain number
    EXPECT_EQ(view.values[21], "0"); // the hidden row is filled too
}

INSTANTIATE_TEST_SUITE_P(
    RecordView, RecordViewMssi,
    ::testing::Values(MssiCase{43981, "ABCD"}, MssiCase{0, "0"}, MssiCase{2147483647.0, "7FFFFFFF"},
                      MssiCase{-1, "FFFFFFFF"}, MssiCase{2147483648.0, "PREVIOUS"},
                      MssiCase{1e12, "PREVIOUS"},
                      MssiCase{std::numeric_limits<double>::quiet_NaN(), "PREVIOUS"}));

} // namespace
} // namespace kavetra
