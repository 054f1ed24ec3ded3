#include "core/forward/ForwardQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
namespace qf = queue_format;

QueuedBeacon beacon(int n) {
    std::string frame(92, static_cast<char>(n));
    frame[0] = static_cast<char>(n >> 8);
    return {1797130900000 + n * 1000, frame};
}

class ForwardQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("kavetra-queue-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_file = m_folder / "satnogs.queue";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::unique_ptr<ForwardQueue> open(ForwardQueue::Limits limits = {}) {
        QueueOpening opening = ForwardQueue::open(m_file, limits);
        EXPECT_TRUE(opening.queue) << opening.error;
        m_report = opening.report;
        return std::move(opening.queue);
    }

    std::string bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void write(const fs::path& file, std::string_view bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<long>(bytes.size()));
    }

    static std::vector<QueuedBeacon> all(const ForwardQueue& queue) {
        return queue.front(queue.size()).beacons;
    }
    static std::vector<QueuedBeacon> beacons(int from, int to) {
        std::vector<QueuedBeacon> list;
        for (int n = from; n < to; ++n) {
            list.push_back(beacon(n));
        }
        return list;
    }

    fs::path m_folder;
    fs::path m_file;
    QueueOpenReport m_report;
};

TEST_F(ForwardQueueTest, BeaconsSurviveReopeningInOrderUntilRemoved) {
    {
        auto queue = open();
        EXPECT_TRUE(queue->empty());
        for (int n = 0; n < 5; ++n) {
            ASSERT_TRUE(queue->append(beacon(n)).ok());
        }
        ASSERT_TRUE(queue->sync().ok());
        EXPECT_EQ(queue->oldestReceivedAtMs(), beacon(0).receivedAtMs);
        EXPECT_EQ(queue->front(2).beacons, beacons(0, 2));
        ASSERT_TRUE(queue->removeFront(2).ok());
        EXPECT_EQ(all(*queue), beacons(2, 5));
    }
    {
        auto queue = open();
        EXPECT_EQ(m_report.recovered, 3u);
        EXPECT_EQ(all(*queue), beacons(2, 5));
        ASSERT_TRUE(queue->append(beacon(5)).ok());
        ASSERT_TRUE(queue->removeFront(1).ok());
    }
    auto queue = open();
    EXPECT_EQ(all(*queue), beacons(3, 6));
    EXPECT_EQ(m_report.tornBytes, 0u);
    EXPECT_EQ(m_report.damagedBytes, 0u);
}

// A crash or power loss while a record is written leaves any prefix of it on disk. Whatever
// the prefix, the whole records before it come back, the torn one never does, and the next
// beacon is written after the last whole record.
TEST_F(ForwardQueueTest, ARecordTornAtAnyByteIsDroppedAndTheRestKept) {
    {
        auto queue = open();
        for (int n = 0; n < 3; ++n) {
            queue->append(beacon(n));
        }
        queue->removeFront(1);
    }
    const std::string whole = bytesOf(m_file);
    const std::string ack = bytesOf(m_folder / "satnogs.ack");
    const size_t lastRecord = qf::encodeRecord(beacon(0)).size();
    for (size_t cut = whole.size() - lastRecord + 1; cut < whole.size(); ++cut) {
        write(m_file, whole.substr(0, cut));
        write(m_folder / "satnogs.ack", ack);
        {
            auto queue = open();
            EXPECT_EQ(m_report.tornBytes, cut - (whole.size() - lastRecord)) << cut;
            EXPECT_EQ(all(*queue), beacons(1, 2)) << cut;
            queue->append(beacon(9));
            queue->sync();
        }
        auto queue = open();
        EXPECT_EQ(m_report.tornBytes, 0u);
        EXPECT_EQ(all(*queue), (std::vector<QueuedBeacon>{beacon(1), beacon(9)})) << cut;
    }
}

// Damage between records is stepped over; where it may have held undelivered beacons, the gap
// it leaves is reported by the records around it, so that the daily log can fill it.
TEST_F(ForwardQueueTest, DamageInsideTheFileIsSteppedOverAndItsGapReported) {
    const size_t recordSize = qf::encodeRecord(beacon(0)).size();
    const auto mark = [](int n) { return QueueMark{beacon(n).receivedAtMs, 0}; };
    const struct {
        const char* name;
        int damaged;   // the record with a flipped bit
        int delivered; // records taken off before the damage
        std::optional<QueueMark> after;
        bool gap;
        std::vector<QueuedBeacon> left;
    } cases[] = {
        {"an undelivered record", 1, 0, mark(0), true, {beacon(0), beacon(2), beacon(3)}},
        {"the first record", 0, 0, std::nullopt, true, beacons(1, 4)},
        {"the first undelivered record", 2, 2, mark(1), true, beacons(3, 4)},
        {"a delivered record", 1, 2, std::nullopt, false, beacons(2, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        {
            auto queue = open();
            for (int n = 0; n < 4; ++n) {
                queue->append(beacon(n));
            }
            queue->removeFront(static_cast<size_t>(c.delivered));
        }
        std::string bytes = bytesOf(m_file);
        // One flipped bit in the record's frame: its checksum fails.
        bytes[qf::headerSize + static_cast<size_t>(c.damaged) * recordSize + 40] ^= 0x10;
        write(m_file, bytes);
        auto queue = open();
        EXPECT_EQ(m_report.damagedBytes, recordSize);
        EXPECT_EQ(all(*queue), c.left);
        ASSERT_EQ(m_report.gaps.size(), c.gap ? 1u : 0u);
        if (c.gap) {
            const QueueGap& gap = m_report.gaps.front();
            EXPECT_EQ(gap.after.has_value(), c.after.has_value());
            if (gap.after && c.after) {
                EXPECT_EQ(gap.after->receivedAtMs, c.after->receivedAtMs);
            }
            EXPECT_EQ(gap.before.receivedAtMs, mark(c.damaged + 1).receivedAtMs);
        }
    }
}

TEST_F(ForwardQueueTest, AFileThatIsNoQueueIsSetAsideNotDeleted) {
    write(m_file, "hello, this is not a queue file at all........");
    auto queue = open();
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(m_report.setAside, (m_folder / "satnogs.queue.damaged").string());
    EXPECT_EQ(bytesOf(m_report.setAside), "hello, this is not a queue file at all........");
    queue->append(beacon(1));
    queue.reset();
    EXPECT_EQ(all(*open()), beacons(1, 2));
}

// The delivered front is cut off by rewriting the file; a crash after the new file took the
// old one's place but before its acknowledgement was written must not skip a beacon.
TEST_F(ForwardQueueTest, CompactionKeepsEveryUndeliveredBeaconAcrossACrash) {
    const int count = 20000; // well over the megabyte after which the front is cut off
    std::string ackBefore;
    {
        auto queue = open();
        for (int n = 0; n < count; ++n) {
            queue->append(beacon(n));
        }
        queue->sync();
        const std::uint64_t sizeBefore = queue->fileSize();
        ackBefore = bytesOf(m_folder / "satnogs.ack");
        ASSERT_TRUE(queue->removeFront(count - 3).ok());
        EXPECT_LT(queue->fileSize(), sizeBefore / 100);
        EXPECT_EQ(all(*queue), beacons(count - 3, count));
    }
    EXPECT_EQ(all(*open()), beacons(count - 3, count));
    // As if the process died between the rename and the acknowledgement.
    write(m_folder / "satnogs.ack", ackBefore);
    EXPECT_EQ(all(*open()), beacons(count - 3, count));
    // No acknowledgement at all: everything in the file is still to be delivered.
    fs::remove(m_folder / "satnogs.ack");
    EXPECT_EQ(all(*open()), beacons(count - 3, count));
}

TEST_F(ForwardQueueTest, ATornAcknowledgementFallsBackToTheOneBefore) {
    {
        auto queue = open();
        for (int n = 0; n < 4; ++n) {
            queue->append(beacon(n));
        }
        queue->removeFront(1);
        queue->removeFront(1);
    }
    std::string ack = bytesOf(m_folder / "satnogs.ack");
    ASSERT_EQ(ack.size(), qf::ackFileSize);
    // The newest acknowledgement half written: counter 3 in slot 1, the first one being
    // written when the queue was made.
    ASSERT_EQ(qf::decodeAck(ack)->counter, 3u);
    ack[qf::ackSlotOffset(3) + 20] ^= 0x01;
    write(m_folder / "satnogs.ack", ack);
    // One beacon delivered twice, none lost.
    EXPECT_EQ(all(*open()), beacons(1, 4));
}

TEST_F(ForwardQueueTest, TheOldestBeyondTheLimitsAreDroppedAndCounted) {
    ForwardQueue::Limits limits;
    limits.maxBeacons = 5;
    limits.maxAge = std::chrono::seconds(100);
    auto queue = open(limits);
    for (int n = 0; n < 8; ++n) {
        queue->append(beacon(n));
    }
    EXPECT_EQ(queue->dropBeyondLimits(beacon(7).receivedAtMs), 3u);
    EXPECT_EQ(all(*queue), beacons(3, 8));
    // Beacon n is n seconds after beacon 0: at beacon 0 + 105 s, 0..4 are too old.
    EXPECT_EQ(queue->dropBeyondLimits(beacon(105).receivedAtMs), 2u);
    EXPECT_EQ(all(*queue), beacons(5, 8));
    EXPECT_EQ(queue->dropBeyondLimits(beacon(105).receivedAtMs), 0u);
    queue.reset();
    EXPECT_EQ(all(*open(limits)), beacons(5, 8));
}

// Far more expired beacons than the records whose places are kept in memory: exactly the old
// ones go, in one pass, wherever the first one to keep lies; what stays is what a reopened queue
// holds.
TEST_F(ForwardQueueTest, ExpiryBeyondTheReadAheadDropsExactlyTheOldOnes) {
    constexpr int count = 10000;
    const struct {
        int expired;
        size_t maxBeacons;
        int dropped;
    } cases[] = {
        {0, 1'000'000, 0},
        {1, 1'000'000, 1},
        {4095, 1'000'000, 4095},
        {4096, 1'000'000, 4096},
        {4097, 1'000'000, 4097},
        {9999, 1'000'000, 9999},
        {count, 1'000'000, count},
        // The count limit and the age limit together: whichever reaches further.
        {100, 3000, 7000},
        {8000, 3000, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expired) + " expired, at most " +
                     std::to_string(c.maxBeacons));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ForwardQueue::Limits limits;
        limits.maxBeacons = c.maxBeacons;
        limits.maxAge = std::chrono::seconds(100);
        {
            // Opened with no bounds while filling, so that nothing goes before the test asks.
            auto queue = open();
            for (int n = 0; n < count; ++n) {
                queue->append(beacon(n));
            }
            ASSERT_TRUE(queue->sync().ok());
        }
        auto queue = open(limits);
        // Beacon n is n seconds after beacon 0: at beacon(expired + 100), 0..expired-1 are too
        // old.
        const std::int64_t now = beacon(c.expired).receivedAtMs + 100'000;
        EXPECT_EQ(queue->dropBeyondLimits(now), static_cast<size_t>(c.dropped));
        EXPECT_EQ(queue->size(), static_cast<size_t>(count - c.dropped));
        if (c.dropped < count) {
            EXPECT_EQ(queue->front(1).beacons.front(), beacon(c.dropped));
        }
        EXPECT_EQ(queue->dropBeyondLimits(now), 0u);
        queue.reset();
        const auto reopened = open(limits);
        EXPECT_EQ(m_report.recovered, static_cast<size_t>(count - c.dropped));
        if (c.dropped < count) {
            EXPECT_EQ(reopened->front(1).beacons.front(), beacon(c.dropped));
            EXPECT_EQ(all(*reopened).back(), beacon(count - 1));
        }
    }
}

TEST_F(ForwardQueueTest, AnotherProgramSeesHowManyWaitWithoutTakingTheQueue) {
    EXPECT_FALSE(ForwardQueue::peek(m_file));
    auto queue = open();
    EXPECT_EQ(ForwardQueue::peek(m_file)->waiting, 0u);
    EXPECT_FALSE(ForwardQueue::peek(m_file)->oldestReceivedAtMs);
    for (int n = 0; n < 5; ++n) {
        queue->append(beacon(n));
    }
    queue->removeFront(2);
    const auto summary = ForwardQueue::peek(m_file);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->waiting, 3u);
    EXPECT_EQ(summary->oldestReceivedAtMs, beacon(2).receivedAtMs);
    // The queue is still ours.
    EXPECT_TRUE(queue->append(beacon(5)).ok());
}

// The queue's own files tell what became of them: begun now, emptied or cut (what it held is
// not known: the daily log has to tell), or an acknowledgement lost (all is sent again).
TEST_F(ForwardQueueTest, AnEmptiedQueueOrAcknowledgementIsReported) {
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> damage;
        bool fresh;
        bool lostTrack;
        bool ackLost;
        size_t recovered;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, false, false, false, 2},
        {"queue file emptied",
         [this](const fs::path& folder) { write(folder / "satnogs.queue", ""); }, false, true,
         false, 0},
        {"queue file removed", [](const fs::path& folder) { fs::remove(folder / "satnogs.queue"); },
         false, true, false, 0},
        {"acknowledgement emptied",
         [this](const fs::path& folder) { write(folder / "satnogs.ack", ""); }, false, false, true,
         5},
        {"acknowledgement damaged",
         [this](const fs::path& folder) { write(folder / "satnogs.ack", std::string(64, 'x')); },
         false, false, true, 5},
        {"both removed",
         [](const fs::path& folder) {
             fs::remove(folder / "satnogs.queue");
             fs::remove(folder / "satnogs.ack");
         },
         true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        {
            auto queue = open();
            EXPECT_TRUE(m_report.fresh);
            for (int n = 0; n < 5; ++n) {
                queue->append(beacon(n));
            }
            queue->removeFront(3);
        }
        c.damage(m_folder);
        auto queue = open();
        EXPECT_EQ(m_report.fresh, c.fresh);
        EXPECT_EQ(m_report.lostTrack, c.lostTrack);
        EXPECT_EQ(m_report.ackLost, c.ackLost);
        EXPECT_EQ(m_report.recovered, c.recovered);
    }
}

// The newest beacon the queue took, delivered or not, is known after a restart and after the
// delivered front was cut off: the start-up compares the daily log with it.
TEST_F(ForwardQueueTest, TheNewestBeaconIsKnownEvenWhenAllWasDelivered) {
    const int count = 20000;
    {
        auto queue = open();
        EXPECT_FALSE(queue->newest());
        for (int n = 0; n < count; ++n) {
            QueuedBeacon timed = beacon(n);
            timed.pointTimeNs = pointTimeNs(timed.receivedAtMs, n % 3);
            queue->append(timed);
        }
        queue->sync();
        // Half in steps that cross the window read ahead from the file, then the rest at once.
        for (int n = 0; n < count / 2; n += 1000) {
            const std::vector<QueuedBeacon> batch = queue->front(1000).beacons;
            ASSERT_EQ(batch.size(), 1000u);
            EXPECT_EQ(batch.front().receivedAtMs, beacon(n).receivedAtMs);
            EXPECT_EQ(batch.back().pointTimeNs,
                      pointTimeNs(beacon(n + 999).receivedAtMs, (n + 999) % 3));
            ASSERT_TRUE(queue->removeFront(1000).ok());
        }
        EXPECT_EQ(queue->front(1).beacons.front().receivedAtMs, beacon(count / 2).receivedAtMs);
        ASSERT_TRUE(queue->removeFront(count / 2).ok());
        EXPECT_TRUE(queue->empty());
        EXPECT_LT(queue->fileSize(), 1000u); // cut off, the newest record kept
    }
    auto queue = open();
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(m_report.recovered, 0u);
    ASSERT_TRUE(queue->newest());
    EXPECT_EQ(queue->newest()->receivedAtMs, beacon(count - 1).receivedAtMs);
    EXPECT_EQ(queue->newest()->pointTimeNs,
              pointTimeNs(beacon(count - 1).receivedAtMs, (count - 1) % 3));
    queue->append(beacon(count));
    EXPECT_EQ(all(*queue), beacons(count, count + 1));
}

TEST_F(ForwardQueueTest, OneQueueHasOneWriter) {
    auto first = open();
    const QueueOpening second = ForwardQueue::open(m_file, {});
    EXPECT_FALSE(second.queue);
    EXPECT_NE(second.error.find("in use by another program"), std::string::npos) << second.error;
    first.reset();
    const QueueOpening third = ForwardQueue::open(m_file, {});
    EXPECT_TRUE(third.queue) << third.error;
}

TEST_F(ForwardQueueTest, AnUnwritableFolderIsAnErrorNotACrash) {
    const QueueOpening opening = ForwardQueue::open(m_folder / "missing" / "x.queue", {});
    EXPECT_FALSE(opening.queue);
    EXPECT_NE(opening.error.find("missing"), std::string::npos) << opening.error;
}

TEST(QueueFileFormat, APointTimeTravelsWithItsRecord) {
    const QueuedBeacon timed{1797130900123, std::string(92, 'x'), pointTimeNs(1797130900123, 7)};
    const std::string record = qf::encodeRecord(timed);
    EXPECT_EQ(record.substr(0, 2), "KN");
    const auto entry = qf::recordAt(record, 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pointTimeNs, 1797130900123000007);
    EXPECT_EQ(qf::beaconOf(record), timed);
    // Without one the record keeps its older form, which every version reads.
    EXPECT_EQ(qf::encodeRecord({timed.receivedAtMs, timed.frame}).substr(0, 2), "KQ");
}

TEST(QueueFileFormat, RecordsRoundTripAndEveryCorruptionIsCaught) {
    const QueuedBeacon original{-5, std::string("\x00\xc0\xdb KQ", 6)};
    const std::string record = qf::encodeRecord(original);
    const auto entry = qf::recordAt(record, 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, record.size());
    EXPECT_EQ(entry->receivedAtMs, -5);
    EXPECT_EQ(qf::beaconOf(record), original);
    for (size_t i = 0; i < record.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = record;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
            EXPECT_FALSE(qf::recordAt(damaged, 0)) << i << " " << bit;
        }
    }
    EXPECT_EQ(qf::crc32("123456789"), 0xCBF43926u);
}

} // namespace
} // namespace kavetra
