// Reading element sets: the forms a file comes in, the fields' values, and a table of bad
// sets, each with the words the user is told; the model's own errors at an asked time.

#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/orbit/Passes.h"
#include "core/orbit/Sgp4.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra::orbit {
namespace {

// kLine1 and kLine2 form a valid set for 99871 and are used as written; kOther1 and kOther2 always
// pass through test::withChecksum first, so their last digits are not relied on as written.
const std::string kLine1 = "1 99871U 26001A   26345.50000000  .00001500  00000-0  75000-4 0  9990";
const std::string kLine2 = "2 99871  97.4500 120.0000 0012000  90.0000 270.2000 15.18000000 12342";
const std::string kOther1 = "1 99872U 26001B   26344.25000000 -.00002182  12345-5 -11606-4 0  9981";
const std::string kOther2 = "2 99872  51.6416 247.4627 0006703 130.5360 325.0288 15.49815383 45673";

// Overwrites text.size() characters from the 1-based column, then recomputes the checksum so the
// planted change is the line's only fault. For example, replaced(kLine1, 19, "26340.50000000")
// rewrites the epoch field in columns 19 to 32.
std::string replaced(std::string line, std::size_t column, const std::string& text) {
    line.replace(column - 1, text.size(), text);
    return test::withChecksum(line);
}

// The "0 " prefix is dropped from the name line, CR LF and the blank line are skipped, and a set
// without a name line gets an empty name.
TEST(ElementSets, ReadsTheFormsAFileComesIn) {
    // A three-line set with the "0 " name prefix, CR LF, blank lines, a two-line set.
    const std::string text = "0 KAVETRA\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n\r\n" +
                             test::withChecksum(kOther1) + "\n" + test::withChecksum(kOther2) +
                             "\n";
    const ElementFile file = readElementSets(text);
    // gtest evaluates the streamed message only on failure, so front() is only reached when
    // problems is not empty.
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.sets.size(), 2u);
    EXPECT_EQ(file.sets[0].name, "KAVETRA");
    EXPECT_EQ(file.sets[1].name, "");

    const ElementSetRead read = findElementSet(text, 99872);
    ASSERT_TRUE(read.ok()) << read.error;
    const ElementSet& set = *read.set;
    EXPECT_EQ(set.catalogueNumber, 99872u);
    EXPECT_EQ(set.internationalDesignator, "26001B");
    EXPECT_EQ(set.epochYear, 2026);
    // Epoch 26344.25 is day 344 at 06:00, one day before 2026-12-11 00:00 plus six hours.
    EXPECT_DOUBLE_EQ(set.epochUnixSeconds(), 1796947200.0 - 86400.0 + 6 * 3600.0);
    EXPECT_DOUBLE_EQ(set.meanMotionDot, -0.00002182);
    // The drag fields have an assumed leading point: "12345-5" reads as 0.12345e-5 and "-11606-4"
    // as -0.11606e-4.
    EXPECT_DOUBLE_EQ(set.meanMotionDotDot, 0.12345e-5);
    EXPECT_DOUBLE_EQ(set.bstar, -0.11606e-4);
    EXPECT_DOUBLE_EQ(set.inclination, 51.6416);
    EXPECT_DOUBLE_EQ(set.rightAscension, 247.4627);
    EXPECT_DOUBLE_EQ(set.eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(set.argumentOfPerigee, 130.5360);
    EXPECT_DOUBLE_EQ(set.meanAnomaly, 325.0288);
    EXPECT_DOUBLE_EQ(set.meanMotion, 15.49815383);
    // The last digits of "45673" and "9981" fall in the checksum column, so the fields read 4567
    // and 998.
    EXPECT_EQ(set.revolutionNumber, 4567);
    EXPECT_EQ(set.elementSetNumber, 998);
}

// The older copy of 99871 comes first in the text, so the newest epoch is chosen by its value, not
// by its position.
TEST(ElementSets, PicksTheNewestOfOneNumberAndReadsFiveCharacterNumbers) {
    const std::string older = replaced(kLine1, 19, "26340.50000000");
    const std::string text = older + "\n" + kLine2 + "\n" + kLine1 + "\n" + kLine2 + "\n" +
                             replaced(kOther1, 3, "A0001") + "\n" + replaced(kOther2, 3, "A0001");
    const ElementSetRead newest = findElementSet(text, 99871);
    ASSERT_TRUE(newest.ok());
    EXPECT_DOUBLE_EQ(newest.set->epochDay, 345.5);
    // A = 10: "A0001" is 100001.
    ASSERT_TRUE(findElementSet(text, 100001).ok());
    EXPECT_EQ(parseCatalogueNumber("Z9999"), 339999u);
    EXPECT_EQ(parseCatalogueNumber("J0000"), 180000u); // I is left out
    EXPECT_EQ(parseCatalogueNumber("I0000"), std::nullopt);
    // Leading spaces in a plain number are accepted.
    EXPECT_EQ(parseCatalogueNumber("   42"), 42u);
}

// Each case gives the whole text, the catalogue number asked for, and the exact message the user
// must see.
struct BadSet {
    const char* name;
    std::string text;
    std::uint32_t catalogue;
    std::string error;
};

// Messages count lines from the start of the text, and also within the set. Because replaced()
// recomputes checksums, each case fails only on its planted fault.
TEST(ElementSets, BadSetsSayWhichLineAndField) {
    const std::string good2 = "\n" + kLine2 + "\n";
    const std::vector<BadSet> cases = {
        {"checksum", "KAVETRA\n" + kLine1 + "\n" + kLine2.substr(0, 68) + "7\n", 99871,
         "line 3 (line 2 of its element set): checksum is 7 but the line adds up to 2"},
        {"short line", kLine1.substr(0, 60) + good2, 99871,
         "line 1 (line 1 of its element set): it is 60 characters long, not 69"},
        {"letters in a number", kLine1 + "\n" + replaced(kLine2, 9, " 97.4S00") + "\n", 99871,
         "line 2 (line 2 of its element set): inclination \" 97.4S00\" is not a number"},
        {"letter O for a zero", replaced(kLine1, 54, " 7500O-4") + good2, 99871,
         "line 1 (line 1 of its element set): drag term (B*) \" 7500O-4\" is not a number with "
         "a power of ten (such as \" 12345-3\")"},
        {"letters in the epoch", replaced(kLine1, 19, "26345.5000x000") + good2, 99871,
         "line 1 (line 1 of its element set): epoch day \"345.5000x000\" is not a number"},
        {"shifted fields", replaced(kLine1, 33, "0.00001500") + good2, 99871,
         "line 1 (line 1 of its element set): column 33 is \"0\" where a space separates the "
         "fields"},
        {"line 2 of another satellite", kLine1 + "\n" + replaced(kLine2, 3, "99870") + "\n", 99871,
         "line 2 (line 2 of its element set): catalogue number 99870 differs from line 1's 99871"},
        {"no set of that number", kLine1 + good2, 12345,
         "no element set for catalogue number 12345 (the text has 99871)"},
        {"eccentricity with its point", kLine1 + "\n" + replaced(kLine2, 27, "0.12000") + "\n",
         99871,
         "line 2 (line 2 of its element set): eccentricity \"0.12000\" has a point: the field "
         "is seven digits after an assumed \"0.\""},
        {"inclination above 180", kLine1 + "\n" + replaced(kLine2, 9, "197.4500") + "\n", 99871,
         "line 2 (line 2 of its element set): inclination \"197.4500\" is out of range (0 to "
         "180 degrees)"},
        {"line 1 alone", kLine1 + "\n", 99871,
         "line 1: line 1 of an element set without its line 2 after it"},
        {"a web page", "<html><body>Service unavailable</body></html>\n", 99871,
         "no element set for catalogue number 99871: the text holds no element set (line 1: "
         "\"<html><body>Service unavailable</body></\" is not part of an element set)"},
    };
    // Each case must fail with its exact message; a message that differs by one word fails the
    // test.
    for (const BadSet& bad : cases) {
        SCOPED_TRACE(bad.name);
        const ElementSetRead read = findElementSet(bad.text, bad.catalogue);
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error, bad.error);
    }
    // Alone, without a file around it, a set's lines are named by their place in the set.
    EXPECT_EQ(parseElementSet(kLine1, kLine2.substr(0, 68) + "7").error,
              "line 2 of the element set: checksum is 7 but the line adds up to 2");
}

// Sets that read well but that the model cannot follow to the asked time: the caller gets
// the model's error, and a pass search stops there with the passes before it.
TEST(ElementSets, TheModelsErrorsAtTheAskedTime) {
    // Minutes after the epoch by which propagation must already have failed, with the expected
    // error and its text.
    struct Case {
        const char* name;
        std::string line1, line2;
        double minutes;
        OrbitError error;
        const char* text;
    };
    // The first case pairs a large negative drag term ("-99999+0", -0.99999) with a small
    // eccentricity. The second uses the same size of drag term, positive.
    const std::vector<Case> cases = {
        {"eccentricity driven to 1 and beyond by drag", replaced(kLine1, 54, "-99999+0"),
         replaced(kLine2, 27, "0000100"), 2000.0, OrbitError::MeanEccentricity,
         "the mean eccentricity is out of range (not from 0 to below 1)"},
        {"decayed", replaced(kLine1, 54, " 99999+0"), kLine2, 1830.0, OrbitError::Decayed,
         "the orbit has decayed (the satellite would be below the Earth's surface)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementSetRead read = parseElementSet(c.line1, c.line2);
        ASSERT_TRUE(read.ok()) << read.error;
        const Sgp4 model(*read.set);
        // Propagation succeeds at the epoch, so the error comes from the asked time and not from
        // reading the set.
        EXPECT_TRUE(model.propagateMinutes(0.0).ok());
        const Propagation late = model.propagateMinutes(c.minutes);
        EXPECT_EQ(late.error, c.error);
        EXPECT_EQ(orbitErrorText(late.error), c.text);

        // The search covers three days from the epoch and must stop where the model fails. It
        // keeps the passes found before that point.
        const double epoch = read.set->epochUnixSeconds();
        const PassSearch search =
            findPasses(model, Observer(49.0, 8.4), epoch, epoch + 86400.0 * 3);
        EXPECT_EQ(search.error, c.error);
        // The error time is no later than the time the model was already known to fail.
        EXPECT_LE(search.errorTime, epoch + c.minutes * 60.0);
        EXPECT_NE(search.errorText.find(c.text), std::string::npos) << search.errorText;
        // rfind with position 0 is a starts-with test. The failure falls within a few days of the
        // 2026-12-11 epoch, so the date begins "2026-12-1".
        EXPECT_EQ(search.errorText.rfind("no position at 2026-12-1", 0), 0u) << search.errorText;
        EXPECT_FALSE(search.passes.empty());
    }
}

} // namespace
} // namespace kavetra::orbit
