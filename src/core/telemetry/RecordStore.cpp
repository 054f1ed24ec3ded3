#include "core/telemetry/RecordStore.h"

namespace kavetra {

// The room for every record is taken at once, but a record is built only when its number is
// first handed out: a small load does not touch (and so fault in) megabytes it never uses.
// Building within the reserved room never moves the records, so pointers to them stay valid.
RecordStore::RecordStore() {
    m_records.reserve(storeCapacity);
}

TelemetryRecord* RecordStore::appendRecord() {
    if (m_count >= storeCapacity) {
        if (!m_keepNewest) {
            return nullptr;
        }
        // The oldest record's room becomes the newest record.
        TelemetryRecord& record = m_records[m_first];
        m_first = m_first + 1 == storeCapacity ? 0 : m_first + 1;
        ++m_dropped;
        record.reset();
        return &record;
    }
    const auto index = static_cast<size_t>(m_count);
    ++m_count;
    if (index == m_records.size()) {
        return &m_records.emplace_back();
    }
    TelemetryRecord& record = m_records[index];
    record.reset();
    return &record;
}

} // namespace kavetra
