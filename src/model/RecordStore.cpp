/*
 * Hands out records from storage allocated once at construction; each append reuses and resets a
 * slot.
 */
#include "model/RecordStore.h"

namespace kavetra {

RecordStore::RecordStore() : m_records(storeCapacity) {}

TelemetryRecord* RecordStore::appendRecord() {
    if (m_count >= storeCapacity) {
        return nullptr;
    }
    TelemetryRecord& record = m_records[static_cast<size_t>(m_count)];
    ++m_count;
    record.reset();
    return &record;
}

} // namespace kavetra
