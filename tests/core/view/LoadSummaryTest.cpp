/*
 * Checks LoadSummary, which adds up the ImportResult counts of every file it is given and writes
 * them as one line of text. The wording follows the formats seen: KISS and export files count
 * beacons and frames that are not beacons, text dumps count blocks, and a mix of both or no file
 * at all counts records. The clause on frames that are not beacons is left out when no KISS or
 * export file was read.
 */
#include "core/view/LoadSummary.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

ImportResult result(std::int64_t frames, std::int64_t added, std::int64_t shortOnes,
                    std::int64_t notStored, std::int64_t timestamps, std::int64_t foreign) {
    ImportResult r;
    r.framesRead = frames;
    r.recordsAdded = added;
    r.shortPayloads = shortOnes;
    r.notStored = notStored;
    r.timestampFrames = timestamps;
    r.foreignLines = foreign;
    return r;
}

TEST(LoadSummary, CountsWhatTheReadersMetAcrossFiles) {
    struct File {
        FileFormat format;
        ImportResult result;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* text;
    };
    // In the second case the counts of both files add up, 2 + 1 = 3 not stored, and a count of one
    // frame turns the text to the singular "frame not a beacon".
    const Case cases[] = {
        {"a day's log: timestamps between the beacons are no fault",
         {{FileFormat::Kiss, result(20, 10, 0, 0, 10, 0)}},
         "1 file read: 10 beacons, 0 cut short, 0 frames not beacons, 0 not stored"},
        {"a frame of the wrong length, and a full store",
         {{FileFormat::Kiss, result(8, 3, 0, 2, 2, 0)},
          {FileFormat::Kiss, result(1, 0, 0, 1, 0, 0)}},
         "2 files read: 3 beacons, 0 cut short, 1 frame not a beacon, 3 not stored"},
        {"a KISS log opened as an export: its garbage lines are no beacons",
         {{FileFormat::Satnogs, result(3, 3, 2, 0, 0, 1)}},
         "1 file read: 0 beacons, 2 cut short, 1 frame not a beacon, 0 not stored"},
        {"text dumps count blocks",
         {{FileFormat::TextDump, result(4, 4, 0, 0, 0, 0)}},
         "1 file read: 4 blocks, 0 cut short, 0 not stored"},
        {"both kinds count records",
         {{FileFormat::TextDump, result(1, 1, 0, 0, 0, 0)},
          {FileFormat::Satnogs, result(1, 1, 0, 0, 0, 0)}},
         "2 files read: 2 records, 0 cut short, 0 frames not beacons, 0 not stored"},
        {"nothing", {}, "0 files read: 0 records, 0 cut short, 0 not stored"},
    };
    for (const Case& c : cases) {
        // A new summary for each case keeps counts from carrying over between cases.
        LoadSummary summary;
        for (const File& file : c.files) {
            summary.add(file.format, file.result);
        }
        EXPECT_EQ(summary.text(), c.text) << c.what;
    }
}

} // namespace
} // namespace kavetra
