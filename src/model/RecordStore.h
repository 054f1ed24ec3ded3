#pragma once

#include "model/TelemetryRecord.h"

#include <vector>

namespace kavetra {

// The records decoded since the store was last emptied, numbered from 1. The room for all
// records is allocated once; a number handed out again gets its record reset, never a new
// allocation.
class RecordStore {
public:
    static constexpr int storeCapacity = 10000;

    RecordStore();

    void clearStore() { m_count = 0; }

    // The new, empty record with number recordCount() + 1, or nullptr when the store already
    // holds storeCapacity records (nothing changes then).
    [[nodiscard]] TelemetryRecord* appendRecord();

    // 1 <= n <= recordCount().
    const TelemetryRecord& recordAt(int n) const {
        return m_records.at(static_cast<size_t>(n - 1));
    }

    // The record with number n, or nullptr outside 1 to recordCount(): a number beyond the
    // count may still hold a record of an earlier load, which must never be shown again.
    const TelemetryRecord* findRecord(int n) const {
        return (n >= 1 && n <= m_count) ? &m_records[static_cast<size_t>(n - 1)] : nullptr;
    }

    int recordCount() const { return m_count; }
    bool isFull() const { return m_count >= storeCapacity; }

private:
    std::vector<TelemetryRecord> m_records;
    int m_count = 0;
};

} // namespace kavetra
