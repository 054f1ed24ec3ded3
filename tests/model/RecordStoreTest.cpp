/*
 * Checks RecordStore through its public calls: records are numbered from 1 in append order,
 * appendRecord gives nullptr once storeCapacity records are held, and clearStore resets the count
 * but keeps the storage, so a reused record comes back blank. findRecord is checked against
 * recordAt for a number in the current load, and against zero, negative and past-the-end numbers.
 */
#include "model/RecordStore.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

TEST(RecordStore, StartsEmpty) {
    RecordStore store;
    EXPECT_EQ(store.recordCount(), 0);
    EXPECT_FALSE(store.isFull());
}

TEST(RecordStore, RefusesTheRecordAfterCapacityWithoutChangingAnything) {
    RecordStore store;
    for (int n = 1; n <= RecordStore::storeCapacity; ++n) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr) << n;
        // Each record's first channel holds its own number, so after the refused append the last
        // record, recordAt(storeCapacity), must still read storeCapacity.
        record->channelValues[0] = n;
    }
    EXPECT_TRUE(store.isFull());
    EXPECT_EQ(store.appendRecord(), nullptr);
    EXPECT_EQ(store.recordCount(), RecordStore::storeCapacity);
    EXPECT_EQ(store.recordAt(RecordStore::storeCapacity).channelValues[0],
              RecordStore::storeCapacity);
}

TEST(RecordStore, ANumberHandedOutAgainStartsEmpty) {
    RecordStore store;
    TelemetryRecord* first = store.appendRecord();
    ASSERT_NE(first, nullptr);
    first->rtcText = "2020-12-18 14:00:00";
    first->subsystemFlags = "00000100";
    first->rxTimeText = "2020-12-18 14:00:05.123 UTC";
    first->channelValues.fill(42);

    // Every field of the first record was set beforehand, so the checks after the next append show
    // that the reused record is blanked.
    store.clearStore();
    EXPECT_EQ(store.recordCount(), 0);

    TelemetryRecord* again = store.appendRecord();
    ASSERT_EQ(again, first); // the same storage, reused
    EXPECT_EQ(store.recordCount(), 1);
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
    RecordStore store;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_NE(store.appendRecord(), nullptr);
    }
    store.clearStore();
    ASSERT_NE(store.appendRecord(), nullptr);

    // After clearing and appending once, only number 1 is in the load, and findRecord must give
    // the same address as recordAt.
    EXPECT_EQ(store.findRecord(1), &store.recordAt(1));
    for (int n : {0, -1, 2, 3, RecordStore::storeCapacity, 32767}) {
        EXPECT_EQ(store.findRecord(n), nullptr) << n; // 2 and 3 still hold the earlier load
    }
}

} // namespace
} // namespace kavetra
