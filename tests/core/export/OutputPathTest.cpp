#include "core/export/OutputPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kavetra {
namespace {

struct PathCase {
    const char* currentPath;
    const char* extension;
    const char* output;
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.currentPath << " + " << c.extension << " -> " << c.output;
}

class OutputPathNaming : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathNaming, ReplacesTheExtensionOfTheFileName) {
    std::string currentPath = GetParam().currentPath;
    EXPECT_EQ(exportPath(currentPath, GetParam().extension), GetParam().output);
    EXPECT_EQ(currentPath, GetParam().currentPath) << "an opened path is never changed";
}

INSTANTIATE_TEST_SUITE_P(
    OutputPath, OutputPathNaming,
    ::testing::Values(PathCase{"/data/log.kss", ".csv", "/data/log.csv"},
                      PathCase{"/data/log.kss", ".tlm", "/data/log.tlm"},
                      // A "." in a folder name stays in the folder.
                      PathCase{"/my.data/log.kss", ".csv", "/my.data/log.csv"},
                      PathCase{"/a.b/noext", ".tlm", "/a.b/noext.tlm"},
                      PathCase{"C:\\my.data\\log.kss", ".csv", "C:\\my.data\\log.csv"},
                      PathCase{"dump.txt", ".csv", "dump.csv"},
                      PathCase{"noext", ".csv", "noext.csv"},
                      // Only the last extension is replaced.
                      PathCase{"logs/2020.12.18.kss", ".csv", "logs/2020.12.18.csv"},
                      PathCase{"../logs/day.kss", ".tlm", "../logs/day.tlm"},
                      PathCase{"./day", ".csv", "./day.csv"}, PathCase{"name.", ".csv", "name.csv"},
                      // A leading "." marks a hidden file, not an extension.
                      PathCase{".hidden", ".csv", ".hidden.csv"},
                      PathCase{"/home/op/.hidden", ".tlm", "/home/op/.hidden.tlm"},
                      PathCase{"/home/op/.hidden.kss", ".csv", "/home/op/.hidden.csv"},
                      // Never the opened file itself, whatever the case of its name.
                      PathCase{"x.csv", ".csv", "x-decoded.csv"},
                      PathCase{"/sat.data/x.CSV", ".csv", "/sat.data/x-decoded.csv"},
                      PathCase{"report.tlm", ".tlm", "report-decoded.tlm"},
                      PathCase{"report.tlm", ".csv", "report.csv"}));

TEST(OutputPath, NothingOpenedGivesTheDefaultNameAndKeepsIt) {
    std::string currentPath;
    EXPECT_EQ(exportPath(currentPath, ".csv"), "kavetra.csv");
    EXPECT_EQ(currentPath, "kavetra.csv");
    // A later export names its file after the default as after an opened file.
    EXPECT_EQ(exportPath(currentPath, ".tlm"), "kavetra.tlm");
    EXPECT_EQ(currentPath, "kavetra.csv");
    // Exporting again keeps writing the default, which no one opened.
    EXPECT_EQ(exportPath(currentPath, ".csv"), "kavetra.csv");

    std::string reportFirst;
    EXPECT_EQ(exportPath(reportFirst, ".tlm"), "kavetra.tlm");
    EXPECT_EQ(reportFirst, "kavetra.tlm");
}

} // namespace
} // namespace kavetra

namespace kavetra {
namespace {

struct ScreenshotCase {
    const char* currentPath;
    const char* bmp;
};

TEST(ScreenshotPath, EveryKssOfTheFileNameBecomesBmpAndOtherNamesGetBmpAppended) {
    const ScreenshotCase cases[] = {
        {"D:\\logs\\2020-12-17_kavetra.kss", "/shots/2020-12-17_kavetra.bmp"},
        {"/logs/2020-12-17_kavetra.kss", "/shots/2020-12-17_kavetra.bmp"},
        {"/kss.d/kss_a.kss", "/shots/bmp_a.bmp"},
        // Never the name of a data file or an export: those keep it and get ".bmp" added.
        {"/logs/LOG.KSS", "/shots/LOG.KSS.bmp"},
        {"/dumps/dump.txt", "/shots/dump.txt.bmp"},
        {"kavetra.csv", "/shots/kavetra.csv.bmp"},
        {"/logs/old.bmp", "/shots/old.bmp"},
    };
    for (const ScreenshotCase& c : cases) {
        std::string currentPath = c.currentPath;
        EXPECT_EQ(screenshotPath("/shots/", currentPath), c.bmp) << c.currentPath;
        EXPECT_EQ(currentPath, c.currentPath);
    }
    std::string nothing;
    EXPECT_EQ(screenshotPath("/shots/", nothing), "/shots/kavetra.bmp");
    EXPECT_EQ(nothing, "kavetra.kss");
}

} // namespace
} // namespace kavetra
