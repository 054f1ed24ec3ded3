#pragma once

#include "core/telemetry/TelemetryRecord.h"

#include <vector>

namespace kavetra {

// The records decoded since the store was last emptied, numbered from 1. The room for all
// records is allocated once; a number handed out again gets its record reset, never a new
// allocation.
//
// A store that keeps the newest (a station that runs for months) never refuses a record: when
// it is full the oldest record leaves, the others move down one number, and the new one takes
// number storeCapacity. Records are kept in a ring, so nothing is copied.
class RecordStore {
public:
    static constexpr int storeCapacity = 10000;

    RecordStore();

    void clearStore() {
        m_count = 0;
        m_first = 0;
        m_dropped = 0;
    }

    // Off (the default): appendRecord refuses records once the store is full.
    void setKeepNewest(bool keepNewest) { m_keepNewest = keepNewest; }
    bool keepsNewest() const { return m_keepNewest; }

    // The new, empty record with number recordCount() + 1. When the store already holds
    // storeCapacity records: nullptr (nothing changes), or, when it keeps the newest, the oldest
    // record's room, reset, as number storeCapacity.
    [[nodiscard]] TelemetryRecord* appendRecord();

    // 1 <= n <= recordCount().
    const TelemetryRecord& recordAt(int n) const { return m_records.at(slotOf(n)); }

    // The record with number n, or nullptr outside 1 to recordCount(): a number beyond the
    // count may still hold a record of an earlier load, which must never be shown again.
    const TelemetryRecord* findRecord(int n) const {
        return (n >= 1 && n <= m_count) ? &m_records[slotOf(n)] : nullptr;
    }

    int recordCount() const { return m_count; }
    bool isFull() const { return m_count >= storeCapacity; }

    // How many records left the store to make room for newer ones since it was last emptied.
    long long droppedCount() const { return m_dropped; }

private:
    size_t slotOf(int n) const {
        size_t slot = m_first + static_cast<size_t>(n - 1);
        return slot >= storeCapacity ? slot - storeCapacity : slot;
    }

    std::vector<TelemetryRecord> m_records;
    int m_count = 0;
    // The slot of record 1; moves only in a store that keeps the newest.
    size_t m_first = 0;
    long long m_dropped = 0;
    bool m_keepNewest = false;
};

} // namespace kavetra
