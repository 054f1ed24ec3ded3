/*
 * Runs m_take on a worker thread over two fixed batches of 1024 records: the caller fills
 * m_filling while the worker runs through the other. m_pending and m_working, kept under m_mutex,
 * say which batch the worker takes next and which it is running (-1 for none). handOn passes the
 * full batch on and waits until the other is free. An exception from m_take is stored and rethrown
 * to the caller in handOn or finish.
 */
#include "core/archive/RecordHandOff.h"

namespace kavetra {

RecordHandOff::RecordHandOff(Take take) : m_take(std::move(take)) {
    // Sized once, so add() writes into records[count] in place; handOn runs as count reaches
    // batchSize.
    for (Batch& batch : m_batches) {
        batch.records.resize(batchSize);
        batch.numbers.resize(batchSize);
    }
    m_thread = std::thread([this] { work(); });
}

RecordHandOff::~RecordHandOff() {
    try {
        finish();
    } catch (...) {
        // Said by finish() to a caller that asked; a run that is given up needs nothing more.
    }
}

void RecordHandOff::add(ArchiveRecord& record, long long number) {
    Batch& batch = m_batches[m_filling];
    ArchiveRecord& copy = batch.records[batch.count];
    // Swapped: each side keeps buffers to fill again.
    copy.record.rtcText.swap(record.record.rtcText);
    copy.record.subsystemFlags.swap(record.record.subsystemFlags);
    copy.record.rxTimeText.swap(record.record.rxTimeText);
    copy.record.channelValues = record.record.channelValues;
    copy.frame.swap(record.frame);
    copy.textDump = record.textDump;
    copy.time = record.time;
    batch.numbers[batch.count] = number;
    if (++batch.count == batchSize) {
        handOn();
    }
}

void RecordHandOff::handOn() {
    std::unique_lock lock(m_mutex);
    // At most one batch waits for the worker: the one handed on before must have been taken.
    m_changed.wait(lock, [this] { return m_pending < 0 || m_failure; });
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    m_pending = static_cast<int>(m_filling);
    m_filling = 1 - m_filling;
    m_changed.notify_all();
    const int next = static_cast<int>(m_filling);
    // The batch to fill next must be neither pending nor running, or add() would overwrite records
    // take still reads.
    m_changed.wait(lock, [&] { return (m_pending != next && m_working != next) || m_failure; });
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    m_batches[m_filling].count = 0;
}

void RecordHandOff::finish() {
    if (!m_thread.joinable()) {
        return;
    }
    if (m_batches[m_filling].count > 0) {
        handOn();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
}

void RecordHandOff::work() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_pending >= 0 || m_ending; });
        // Returns only with nothing pending, so the batch finish() hands on before setting
        // m_ending still runs.
        if (m_pending < 0) {
            return;
        }
        m_working = m_pending;
        m_pending = -1;
        m_changed.notify_all();
        Batch& batch = m_batches[static_cast<size_t>(m_working)];
        lock.unlock();
        try {
            for (size_t i = 0; i < batch.count; ++i) {
                m_take(batch.records[i], batch.numbers[i]);
            }
        } catch (...) {
            lock.lock();
            m_failure = std::current_exception();
            m_working = -1;
            m_changed.notify_all();
            return;
        }
        lock.lock();
        m_working = -1;
        m_changed.notify_all();
    }
}

} // namespace kavetra
