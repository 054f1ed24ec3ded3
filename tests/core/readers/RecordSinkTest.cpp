// Readers hand their records to a sink one by one, each with its frame, and keep none: what a
// consumer gets is what the store would have held, however many records there are.

#include "core/telemetry/RecordSink.h"
#include "core/kiss/KissLogWriter.h"
#include "core/readers/FileFormat.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/SourceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavetra::test {
namespace {

struct Handed {
    TelemetryRecord record;
    std::string frame;
    int storeCount = 0;
};

class CollectingSink final : public RecordSink {
public:
    explicit CollectingSink(const RecordStore& store) : m_store(store) {}
    void recordRead(const TelemetryRecord& record, std::string_view frame) override {
        handed.push_back({record, std::string(frame), m_store.recordCount()});
    }
    std::vector<Handed> handed;

private:
    const RecordStore& m_store;
};

std::string frameOf(int index) {
    return std::string("\x01\x02", 2) + synthetic::payload(index);
}

struct SinkCase {
    const char* name;
    FileFormat format;
    std::string bytes;
    // The frames expected with the records, in order.
    std::vector<std::string> frames;
};

TEST(RecordSink, EveryRecordIsHandedOnWithItsFrameAndLeavesTheStore) {
    const int count = RecordStore::storeCapacity + 3;
    std::vector<std::string> beaconFrames;
    for (int i = 0; i < count; ++i) {
        beaconFrames.push_back(frameOf(i));
    }
    // A KISS port other than 0 does not belong to the frame; escaped bytes are unescaped.
    std::string portLog = timestampFrame(synthetic::receiveTime(0)) +
                          synthetic::beaconFrame(synthetic::payload(5), 0x10);
    const std::string shortLine = "2020-12-18 10:00:00|0102AB\n";
    const SinkCase cases[] = {
        {"kiss", FileFormat::Kiss, synthetic::kissLog(count), beaconFrames},
        {"kiss port 1", FileFormat::Kiss, portLog, {frameOf(5)}},
        {"satnogs", FileFormat::Satnogs, synthetic::satnogsCsv(count), beaconFrames},
        {"satnogs short", FileFormat::Satnogs, shortLine, {std::string("\x01\x02\xAB", 3)}},
        {"text dump", FileFormat::TextDump, synthetic::textDump(3), {"", "", ""}},
    };
    for (const SinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The records as a store without sink holds them (the first storeCapacity of them).
        RecordStore plainStore;
        std::string plainTime;
        DiagnosticLog plainLog;
        ReadingContext plain{plainStore, plainTime, plainLog};
        MemorySource plainSource(c.bytes);
        readFile(c.format, plainSource, plain);

        RecordStore store;
        std::string receiveTime;
        DiagnosticLog diagnostics;
        CollectingSink sink(store);
        ReadingContext context{store, receiveTime, diagnostics, &sink};
        PipeSource source(c.bytes, 4096);
        const ImportResult result = readFile(c.format, source, context);

        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.notStored, 0);
        EXPECT_EQ(result.recordsAdded, static_cast<std::int64_t>(c.frames.size()));
        EXPECT_EQ(store.recordCount(), 0);
        // The diagnostic log is written as without a sink (which stops the dumps when full).
        if (!plainStore.isFull()) {
            EXPECT_TRUE(diagnostics.text() == plainLog.text());
        }
        ASSERT_EQ(sink.handed.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Handed& handed = sink.handed[i];
            ASSERT_EQ(handed.frame, c.frames[i]) << "record " << i + 1;
            // Handed on as soon as it is complete: it is the only record in the store then.
            EXPECT_EQ(handed.storeCount, 1);
            if (static_cast<int>(i) < plainStore.recordCount()) {
                const TelemetryRecord& expected = plainStore.recordAt(static_cast<int>(i) + 1);
                EXPECT_EQ(handed.record.rxTimeText, expected.rxTimeText);
                EXPECT_EQ(handed.record.rtcText, expected.rtcText);
                EXPECT_EQ(handed.record.subsystemFlags, expected.subsystemFlags);
                EXPECT_EQ(handed.record.channelValues, expected.channelValues);
            }
        }
    }
}

TEST(RecordSink, AnUnfinishedTextDumpBlockIsHandedOnToo) {
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    CollectingSink sink(store);
    ReadingContext context{store, receiveTime, diagnostics, &sink};
    const ImportResult result =
        readFile(FileFormat::TextDump, *std::make_unique<MemorySource>("AIS:\r\nBoot count: 4\r\n"),
                 context);
    EXPECT_EQ(result.status, ImportStatus::Failed);
    ASSERT_EQ(sink.handed.size(), 1u);
    EXPECT_EQ(sink.handed[0].record.channelValues[14], 4);
    EXPECT_EQ(store.recordCount(), 0);
}

} // namespace
} // namespace kavetra::test
