/*
 * Tests the record store, which hands out records numbered from 1 up to storeCapacity and past
 * capacity either refuses or, with setKeepNewest, reuses the oldest record's storage as a ring.
 * clearStore resets the count and numbering but keeps the storage, and records handed out again
 * start empty. recordAt and findRecord read by number, findRecord giving null outside the current
 * load.
 */
#include "core/telemetry/RecordStore.h"

#include <gtest/gtest.h>

#include <string>

namespace kavetra {
namespace {

TEST(RecordStore, StartsEmpty) {
    RecordStore store;
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_FALSE(store.isFull());
}

TEST(RecordStore, RefusesTheRecordAfterCapacityWithoutChangingAnything) {
    RecordStore store;
    // Numbers run from 1, so recordAt(storeCapacity) is the last record.
    for (int n = 1; n <= RecordStore::storeCapacity; ++n) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr) << n;
        record->channelValues[0] = n;
    }
    EXPECT_TRUE(store.isFull());
    // The refused append changes neither the count nor the last record.
    EXPECT_EQ(store.appendRecord(), nullptr);
    EXPECT_EQ(store.recordCount(), RecordStore::storeCapacity);
    EXPECT_EQ(store.recordAt(RecordStore::storeCapacity).channelValues[0],
              RecordStore::storeCapacity);
}

// A station's store: past capacity the oldest leave, the numbering follows, nothing is refused;
// emptying it starts the ring over.
TEST(RecordStore, KeepingTheNewestDropsTheOldestInOrder) {
    RecordStore store;
    store.setKeepNewest(true);
    // Two full turns of the ring and 1234 more leave the oldest record part-way through the
    // storage rather than at its start.
    const int total = 2 * RecordStore::storeCapacity + 1234;
    const TelemetryRecord* firstRoom = nullptr;
    for (int n = 1; n <= total; ++n) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr) << n;
        EXPECT_EQ(record->channelValues[0], 0) << n; // handed out empty, also when reused
        record->channelValues[0] = n;
        record->rxTimeText = std::to_string(n);
        if (n == 1) {
            firstRoom = record;
        }
        if (n == RecordStore::storeCapacity + 1) {
            EXPECT_EQ(record, firstRoom); // the oldest's room, no new allocation
        }
    }
    EXPECT_EQ(store.recordCount(), RecordStore::storeCapacity);
    EXPECT_EQ(store.droppedCount(), total - RecordStore::storeCapacity);
    // After the wrap, record n holds storeCapacity + 1234 + n; storeCapacity - 1234 and
    // storeCapacity - 1233 are the neighbours where the reused storage wraps round.
    for (int n : {1, 2, 5000, RecordStore::storeCapacity - 1234, RecordStore::storeCapacity - 1233,
                  RecordStore::storeCapacity}) {
        const double expected = total - RecordStore::storeCapacity + n;
        EXPECT_EQ(store.recordAt(n).channelValues[0], expected) << n;
        ASSERT_NE(store.findRecord(n), nullptr);
        EXPECT_EQ(store.findRecord(n)->rxTimeText, std::to_string(static_cast<int>(expected)));
    }
    // A number past the count gives null even though the store is full.
    EXPECT_EQ(store.findRecord(RecordStore::storeCapacity + 1), nullptr);

    // Clearing also zeroes droppedCount, and the next append lands in the first record's storage
    // again.
    store.clearStore();
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_EQ(store.droppedCount(), 0);
    TelemetryRecord* again = store.appendRecord();
    ASSERT_EQ(again, firstRoom);
    again->channelValues[0] = 7;
    EXPECT_EQ(store.recordAt(1).channelValues[0], 7);
}

TEST(RecordStore, ANumberHandedOutAgainStartsEmpty) {
    RecordStore store;
    TelemetryRecord* first = store.appendRecord();
    ASSERT_NE(first, nullptr);
    first->rtcText = "2020-12-18 14:00:00";
    first->subsystemFlags = "00000100";
    first->rxTimeText = "2020-12-18 14:00:05.123 UTC";
    first->channelValues.fill(42);

    store.clearStore();
    EXPECT_EQ(store.recordCount(), 0);

    TelemetryRecord* again = store.appendRecord();
    ASSERT_EQ(again, first); // the same storage, reused
    EXPECT_EQ(store.recordCount(), 1);
    // Strings and every channel value are reset when the storage is handed out again.
    EXPECT_EQ(again->rtcText, "");
    EXPECT_EQ(again->subsystemFlags, "");
    EXPECT_EQ(again->rxTimeText, "");
    for (double value : again->channelValues) {
        EXPECT_EQ(value, 0);
    }
}

TEST(RecordStore, RecordsKeepAppendOrder) {
    RecordStore store;
    for (int n = 1; n <= 3; ++n) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr);
        record->channelValues[5] = n * 10;
    }
    EXPECT_EQ(store.recordAt(1).channelValues[5], 10);
    EXPECT_EQ(store.recordAt(3).channelValues[5], 30);
}

TEST(RecordStore, FindRecordAnswersOnlyForNumbersInTheCurrentLoad) {
    // findRecord checks the number against the current count, so 0, negatives and numbers beyond
    // it give null.
    RecordStore store;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_NE(store.appendRecord(), nullptr);
    }
    store.clearStore();
    ASSERT_NE(store.appendRecord(), nullptr);

    EXPECT_EQ(store.findRecord(1), &store.recordAt(1));
    for (int n : {0, -1, 2, 3, RecordStore::storeCapacity, 32767}) {
        EXPECT_EQ(store.findRecord(n), nullptr) << n; // 2 and 3 still hold the earlier load
    }
}

} // namespace
} // namespace kavetra
