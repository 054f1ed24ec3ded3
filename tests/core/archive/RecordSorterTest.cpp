// The sorter's order is the stable order of receive times, whether it holds every record or
// merges sorted stretches from temporary files, and it leaves no file behind.

#include "core/archive/RecordSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

ArchiveRecord recordOf(int index, std::optional<UtcMilliseconds> time) {
    ArchiveRecord record;
    record.time = time;
    record.record.rtcText = "rtc " + std::to_string(index);
    record.record.subsystemFlags = "0101";
    record.record.rxTimeText = time ? std::to_string(*time) + " UTC" : "";
    // Values of every kind the files take apart and put together again.
    const double values[] = {static_cast<double>(index),
                             -index - 1.0,
                             index + 0.25,
                             -0.0,
                             32767.0,
                             -32768.0,
                             32768.0,
                             -32769.0,
                             4294967295.0,
                             -2147483648.0,
                             1e300,
                             std::nan("")};
    for (size_t i = 0; i < record.record.channelValues.size(); ++i) {
        record.record.channelValues[i] =
            values[(i + static_cast<size_t>(index)) % std::size(values)];
    }
    record.frame = std::string(92, static_cast<char>(index % 251));
    record.textDump = index % 7 == 0;
    return record;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        m_path = fs::temp_directory_path() / ("kavetra-sorter-" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        const char* old = std::getenv("TMPDIR");
        m_old = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(m_path);
    }
    bool empty() const { return fs::is_empty(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    std::optional<std::string> m_old;
};

TEST(RecordSorter, StableOrderOfReceiveTimesInMemoryAndThroughFiles) {
    // Few distinct times, so that many are equal; some records have none. In no order; in time
    // order (as daily logs come); in time order but for one record at the end.
    std::mt19937 random(7);
    std::vector<ArchiveRecord> shuffled;
    for (int i = 0; i < 3000; ++i) {
        const int draw = static_cast<int>(random() % 60);
        shuffled.push_back(
            recordOf(i, draw < 3 ? std::nullopt : std::optional<UtcMilliseconds>(draw * 1000)));
    }
    const auto byTime = [](const auto& a, const auto& b) {
        return a.time.value_or(INT64_MIN) < b.time.value_or(INT64_MIN);
    };
    std::vector<ArchiveRecord> ordered = shuffled;
    std::stable_sort(ordered.begin(), ordered.end(), byTime);
    std::vector<ArchiveRecord> lateOne = ordered;
    lateOne.push_back(recordOf(3000, 1500));
    const std::pair<const char*, const std::vector<ArchiveRecord>*> inputs[] = {
        {"shuffled", &shuffled}, {"in order", &ordered}, {"one late", &lateOne}};

    for (const auto& [name, records] : inputs) {
        std::vector<ArchiveRecord> expected = *records;
        std::stable_sort(expected.begin(), expected.end(), byTime);
        // No limit; a limit that writes a file every few dozen records; one that writes one per
        // record, so that files are merged into one before the end.
        for (const size_t limit : {size_t{0}, size_t{20000}, size_t{1}}) {
            SCOPED_TRACE(std::string(name) + ", limit " + std::to_string(limit));
            TemporaryFolder folder;
            RecordSorter sorter(limit);
            for (const ArchiveRecord& record : *records) {
                const SortStep added = sorter.add(record);
                ASSERT_TRUE(added.ok()) << added.error;
            }
            // Only records that came in order may have been handed on as they came.
            EXPECT_EQ(sorter.inOrder(), records == &ordered);
            if (limit == 0) {
                EXPECT_EQ(sorter.runsWritten(), 0);
            } else if (records != &shuffled) {
                // Records in order go to the end of one file; the late one to a file of its own.
                EXPECT_EQ(sorter.runsWritten(), records == &ordered ? 1 : limit == 1 ? 2 : 1);
            } else {
                EXPECT_GT(sorter.runsWritten(), limit == 1 ? 1500 : 5);
            }
            // The files have no names from the start.
            EXPECT_TRUE(folder.empty());
            std::vector<ArchiveRecord> sorted;
            const SortStep finished = sorter.finish([&](ArchiveRecord& record) {
                sorted.push_back(record);
                return true;
            });
            ASSERT_TRUE(finished.ok()) << finished.error;
            ASSERT_EQ(sorted.size(), expected.size());
            for (size_t i = 0; i < sorted.size(); ++i) {
                const ArchiveRecord& got = sorted[i];
                const ArchiveRecord& want = expected[i];
                ASSERT_EQ(got.record.rtcText, want.record.rtcText) << i;
                EXPECT_EQ(got.time, want.time);
                EXPECT_EQ(got.record.rxTimeText, want.record.rxTimeText);
                EXPECT_EQ(got.record.subsystemFlags, want.record.subsystemFlags);
                // Bit for bit: -0 and NaN too.
                EXPECT_EQ(std::memcmp(got.record.channelValues.data(),
                                      want.record.channelValues.data(),
                                      sizeof want.record.channelValues),
                          0)
                    << i;
                EXPECT_EQ(got.frame, want.frame);
                EXPECT_EQ(got.textDump, want.textDump);
            }
        }
    }
}

TEST(RecordSorter, AFolderThatCannotBeWrittenIsAnError) {
    TemporaryFolder folder;
    ::setenv("TMPDIR", (folder.path() / "missing").c_str(), 1);
    RecordSorter sorter(1);
    const SortStep added = sorter.add(recordOf(1, 5));
    EXPECT_FALSE(added.ok());
    EXPECT_NE(added.error.find("/missing: No such file or directory"), std::string::npos)
        << added.error;
    // Every later step fails the same.
    EXPECT_EQ(sorter.add(recordOf(2, 5)).error, added.error);
    EXPECT_EQ(sorter.finish([](ArchiveRecord&) { return true; }).error, added.error);
}

} // namespace
} // namespace kavetra
