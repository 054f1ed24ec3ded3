#include "core/export/TlmReport.h"

#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

using test::exportFixture;

// Right after start-up no record has been shown: captions and units only.
TEST(TlmReport, InitialViewHasBlankValueColumns) {
    EXPECT_EQ(tlmReportText(RecordViewTexts::initial()), exportFixture("initial-view.tlm"));
}

// The uptime text is 11 characters and shifts the rest of its line; the MSSI is hexadecimal;
// the hidden channel 21 is reported; box 4 holds what the user typed, not the stored 9;
// channel 34 is never reported.
TEST(TlmReport, PrintsTheViewAsShown) {
    TelemetryRecord record;
    const std::pair<int, double> values[] = {
        {0, 5},     {1, 1234},   {3, -87},    {4, 9},    {7, 90061}, {8, 3960}, {10, -120},
        {12, -3.5}, {15, 43981}, {17, 0.125}, {20, 3.3}, {21, 1000}, {33, -2},  {34, 99}};
    for (const auto& [channel, value] : values) {
        record.channelValues.at(static_cast<size_t>(channel)) = value;
    }
    RecordViewTexts view = RecordViewTexts::initial();
    view.showValues(record, ",");
    view.values[4] = "typed";

    EXPECT_EQ(tlmReportText(view), exportFixture("shown-record.tlm"));
}

} // namespace
} // namespace kavetra
