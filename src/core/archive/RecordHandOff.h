#pragma once

#include "core/archive/ArchiveRecord.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavetra {

// Hands records, in order, to a function that runs on a thread of its own, a batch at a time.
// At the end of a sorted run the readers are done and one thread merges and leaves out copies
// while the other processor would stand idle: the records' lines are formatted and written
// there meanwhile.
class RecordHandOff {
public:
    using Take = std::function<void(const ArchiveRecord& record, long long number)>;

    explicit RecordHandOff(Take take);
    // Waits for the records handed off (see finish()), without throwing.
    ~RecordHandOff();
    RecordHandOff(const RecordHandOff&) = delete;
    RecordHandOff& operator=(const RecordHandOff&) = delete;

    // `take` gets the record with its number later, after all records before it. Its texts are
    // taken, not copied: the record is left with texts of no meaning, and their buffers.
    void add(ArchiveRecord& record, long long number);

    // Returns once `take` has had every record; rethrows what it threw.
    void finish();

private:
    static constexpr size_t batchSize = 1024;

    struct Batch {
        std::vector<ArchiveRecord> records;
        std::vector<long long> numbers;
        size_t count = 0;
    };

    void work();
    // Hands the batch being filled to the thread and waits for the other one to be free.
    void handOn();

    Take m_take;
    std::array<Batch, 2> m_batches;
    size_t m_filling = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The batch the thread is to take next, and the one it is working on (none: -1).
    int m_pending = -1;
    int m_working = -1;
    bool m_ending = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace kavetra
