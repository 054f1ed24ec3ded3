/*
 * Runs both export writers, the CSV of a record store and the TLM report of a view, through one
 * parameterised suite. Each Writer pairs a call that writes to a path with a call that builds the
 * text that write should leave there. One test checks that an existing, larger file is fully
 * replaced and that the status text names it. The other checks that a missing folder gives an
 * error, a "Cannot write" status and no file.
 */
#include "core/export/CsvExport.h"
#include "core/export/TlmReport.h"

#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace kavetra {
namespace {

using test::ScratchFolder;

struct Writer {
    const char* name;
    std::function<WriteResult(const std::filesystem::path&)> write;
    std::function<std::string()> expectedText;
};

void PrintTo(const Writer& w, std::ostream* out) {
    *out << w.name;
}

// Built once, on the first call, by the lambda and then shared, so the write and the expected text
// of the Csv case read the same store.
RecordStore& storeWithOneRecord() {
    static RecordStore store = [] {
        RecordStore s;
        TelemetryRecord* record = s.appendRecord();
        record->rtcText = "2020-12-18 14:00:00";
        record->channelValues.fill(1.5);
        return s;
    }();
    return store;
}

RecordViewTexts shownView() {
    RecordViewTexts view = RecordViewTexts::initial();
    view.values.fill("42");
    return view;
}

class CsvAndTlmWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(CsvAndTlmWriters, ReplaceAnExistingFile) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder.path() / "out.file";
    // 20000 bytes of x are written first, so a file that is only overwritten and not truncated
    // would keep a tail of them and fail the read-back comparison.
    ASSERT_EQ(writeFileBytes(path, std::string(20000, 'x')), 0);

    const WriteResult result = GetParam().write(path);

    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.path, path.string());
    EXPECT_EQ(result.statusText(), path.string() + " has been written");
    EXPECT_EQ(readFileBytes(path), GetParam().expectedText());
}

TEST_P(CsvAndTlmWriters, ReportAFolderThatDoesNotExist) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder.path() / "missing" / "out.file";

    const WriteResult result = GetParam().write(path);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.path, path.string());
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.statusText(), "Cannot write " + path.string() + ": " + result.error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Export, CsvAndTlmWriters,
    ::testing::Values(Writer{"Csv",
                             [](const std::filesystem::path& path) {
                                 return writeCsvFile(path, storeWithOneRecord(), ",");
                             },
                             [] { return csvExportText(storeWithOneRecord(), ","); }},
                      Writer{"Tlm",
                             [](const std::filesystem::path& path) {
                                 return writeTlmFile(path, shownView());
                             },
                             [] { return tlmReportText(shownView()); }}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavetra
