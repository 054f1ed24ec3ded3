#include "core/export/CsvExport.h"

#include "core/telemetry/Conversions.h"
#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kavetra {
namespace {

using test::exportFixture;

struct StoredRecord {
    std::string rtcText;
    std::vector<std::pair<int, double>> values; // channels not named stay 0
};

// Negative values, values to round (also across the integer part and to a negative zero),
// a large whole number, the hexadecimal channel written as a number, an empty clock text and
// a clock text of a date alone.
const std::vector<StoredRecord> smallStore = {
    {"2020-12-18 14:00:00",
     {{0, 5},
      {1, 1234},
      {3, -87},
      {7, 4294967295.0},
      {8, 3960},
      {10, -120},
      {12, -3.5},
      {15, 43981},
      {17, 1.006},
      {18, 12.3449},
      {19, -0.004},
      {20, 3.3},
      {33, 0.1},
      {34, -2.996}}},
    {"", {{0, 7}, {32, -1}}},
    {"2020-12-19", {{21, 1000000.5}}},
};

void fill(RecordStore& store, const std::vector<StoredRecord>& records) {
    for (const StoredRecord& source : records) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr);
        record->rtcText = source.rtcText;
        record->subsystemFlags = "00111111"; // not exported
        record->rxTimeText = "2020-12-18 14:00:05.123 UTC";
        for (const auto& [channel, value] : source.values) {
            record->channelValues.at(static_cast<size_t>(channel)) = value;
        }
    }
}

TEST(CsvExport, EmptyStoreGivesTheHeaderAlone) {
    const RecordStore store;
    EXPECT_EQ(csvExportText(store, "."), exportFixture("empty-store.csv"));
}

struct SeparatorCase {
    const char* separator;
    const char* expectedFile;
};

void PrintTo(const SeparatorCase& c, std::ostream* out) {
    *out << "separator " << c.separator << " -> " << c.expectedFile;
}

class CsvExportSeparator : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(CsvExportSeparator, SmallStoreMatchesHandCheckedFile) {
    RecordStore store;
    fill(store, smallStore);
    EXPECT_EQ(csvExportText(store, GetParam().separator), exportFixture(GetParam().expectedFile));
}

// The separator changes the numbers only: "3.3 Voltage" in the header and the clock texts
// keep their characters.
INSTANTIATE_TEST_SUITE_P(Csv, CsvExportSeparator,
                         ::testing::Values(SeparatorCase{".", "store-point.csv"},
                                           SeparatorCase{",", "store-comma.csv"}));

TEST(CsvExport, WritesOnlyTheRecordsOfTheCurrentLoad) {
    RecordStore store;
    fill(store, smallStore);
    store.clearStore();
    fill(store, {{"2021-01-01 00:00:01", {}}});

    std::string expected = exportFixture("empty-store.csv") + "2021-01-01 00:00:01;";
    for (int i = 0; i < channelCount; ++i) {
        expected += "0.00;";
    }
    expected += "\r\n";
    EXPECT_EQ(csvExportText(store, "."), expected);
}

// Whatever way a value is written, it must read as fixedText's "0.00" form: whole numbers (the
// common case), values on and next to half-hundredths, around where a shortcut would lose
// precision, and non-finite values.
TEST(CsvExport, NumbersAgreeWithFixedText) {
    const double values[] = {0.0,
                             -0.0,
                             7.0,
                             -95.0,
                             43981.0,
                             9999.0,
                             10000.0,
                             -10000.0,
                             99999999.0,
                             100000000.0,
                             -123456789.0,
                             2147483647.0,
                             2147483648.0,
                             -2147483649.0,
                             4294967296.0,
                             -4294967296.0,
                             999999999.0,
                             -999999999.0,
                             4294967295.0,
                             0.125,
                             std::nextafter(0.125, 1.0),
                             std::nextafter(0.125, 0.0),
                             -0.125,
                             0.375,
                             0.285,
                             1.005,
                             2.675,
                             9.995,
                             -9.995,
                             0.005,
                             -0.005,
                             0.0049999999999999,
                             -0.0049999999999999,
                             1.0 / 3,
                             -2.0 / 3,
                             123456.785,
                             999999999.994,
                             999999999.995,
                             999999999.996,
                             1e9,
                             -1e9,
                             -4294967295.0,
                             9.87654321e15,
                             1e20,
                             1e-300,
                             -1e-300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const char* separator : {".", ","}) {
        RecordStore store;
        std::string expected = exportFixture("empty-store.csv");
        for (double value : values) {
            TelemetryRecord* record = store.appendRecord();
            record->channelValues.fill(value);
            expected += ";";
            for (int i = 0; i < channelCount; ++i) {
                expected += fixedText(value, 2, separator) + ";";
            }
            expected += "\r\n";
        }
        EXPECT_EQ(csvExportText(store, separator), expected) << "separator " << separator;
    }
}

// A clock text from a text dump can hold anything. One that holds the separator, a quote or a
// line break is quoted for a spreadsheet, with its quotes doubled; every other text is written
// as it is, so that the columns after it stay in place.
TEST(CsvExport, ClockTextsThatWouldShiftColumnsAreQuoted) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"18.12.2020; 14:00", "\"18.12.2020; 14:00\""},
        {"say \"now\"", "\"say \"\"now\"\"\""},
        {"\"", "\"\"\"\""},
        {";", "\";\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},
        {"a\r\nb;\"", "\"a\r\nb;\"\"\""},
        {"", ""},
        {"2020-12-18 14:00:00", "2020-12-18 14:00:00"},
        {"a,b 'c' \t|x", "a,b 'c' \t|x"},
        {"\xB0"
         "C \x01\xFF",
         "\xB0"
         "C \x01\xFF"},
        // Short plain texts are put together with the numbers, longer ones go on their own.
        {std::string(64, '7'), std::string(64, '7')},
        {std::string(65, '7'), std::string(65, '7')},
        {std::string(300, '7') + ";", "\"" + std::string(300, '7') + ";\""},
    };
    std::string values = ";1.00;";
    for (int i = 1; i < channelCount; ++i) {
        values += "0.00;";
    }
    values += "\r\n";
    for (const auto& [rtcText, field] : cases) {
        RecordStore store;
        fill(store, {{rtcText, {{0, 1}}}});
        EXPECT_EQ(csvExportText(store, "."), exportFixture("empty-store.csv") + field + values)
            << rtcText;
        // The receive time column follows the same rule, whichever of the two texts is odd.
        const std::string plain = "2020-12-18 14:00:05.123 UTC";
        TelemetryRecord record = store.recordAt(1);
        for (const bool oddReceiveTime : {false, true}) {
            record.rtcText = oddReceiveTime ? plain : rtcText;
            record.rxTimeText = oddReceiveTime ? rtcText : plain;
            std::string line;
            appendCsvLine(line, record, ".", CsvColumns::WithReceiveTime);
            EXPECT_EQ(line,
                      oddReceiveTime ? plain + ";" + field + values : field + ";" + plain + values)
                << rtcText;
        }
    }
}

TEST(CsvExport, FullStoreHasOneLinePerRecord) {
    RecordStore store;
    while (TelemetryRecord* record = store.appendRecord()) {
        record->rtcText = "2020-12-18 14:00:00";
        record->channelValues.fill(-1234.5678);
    }
    const std::string text = csvExportText(store, ",");
    const std::string line = [&] {
        std::string l = "2020-12-18 14:00:00;";
        for (int i = 0; i < channelCount; ++i) {
            l += "-1234,57;";
        }
        return l + "\r\n";
    }();
    const size_t headerSize = exportFixture("empty-store.csv").size();
    ASSERT_EQ(text.size(), headerSize + line.size() * RecordStore::storeCapacity);
    EXPECT_EQ(text.substr(text.size() - line.size()), line);
}

} // namespace
} // namespace kavetra
