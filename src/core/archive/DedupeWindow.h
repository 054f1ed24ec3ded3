#pragma once

#include "core/archive/ArchiveRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// Tells the copies of records already written. Two beacons are copies when their frames are
// equal, whatever file or station they came from; two text dump blocks when their clock text and
// values are equal. A copy is one that lies strictly less than the window away in receive time
// from a written record, in either direction; when either has no receive time (text dumps never
// have one) the distance is unknown and the copy is left out whatever it is.
//
// Memory: the written beacons are remembered; once there are many, those at least a window away
// from the newest record taken are forgotten. That is exact for records in time order (--sort,
// daily logs, an export newest first) and for any order of moderate size.
class DedupeWindow {
public:
    explicit DedupeWindow(long long windowMilliseconds) : m_window(windowMilliseconds) {}

    // Whether the record is a copy of one taken before; if not, it is taken (remembered as
    // written).
    bool isCopy(const ArchiveRecord& record);

    // Beacons remembered with a receive time.
    size_t remembered() const { return m_written.entries.size(); }

private:
    // What tells copies apart: a beacon's frame, or a block's clock text and values (a frame
    // never equals a block), with its hash.
    struct Key {
        std::string_view bytes;
        bool block = false;
        std::uint64_t hash = 0;
    };

    // Written records, in flat arrays rather than a node per beacon, so that taking one and
    // forgetting it later costs no allocation. A key written at several times has an entry for
    // each.
    struct Table {
        struct Entry {
            std::uint64_t hash;
            size_t keyStart;
            std::uint32_t keyLength;
            bool block;
            long long time;
        };
        std::string keys;
        std::vector<Entry> entries;

        void add(const Key& key, long long time);
        std::string_view bytesOf(const Entry& entry) const {
            return std::string_view(keys).substr(entry.keyStart, entry.keyLength);
        }
    };

    // The entries of a stretch of a table by hash (open addressing, index + 1, 0 for free), at
    // most half of the slots taken.
    class Index {
    public:
        // Makes it index the entries [begin, end): those added since are indexed, or all of
        // them again when the stretch begins elsewhere.
        void cover(const Table& table, size_t begin, size_t end);
        // Sets `written` when an entry has the key, `near` when one of those lies less than
        // `window` from `time`.
        void look(const Table& table, const Key& key, const std::optional<long long>& time,
                  long long window, bool& written, bool& near) const;
        // The table's entries moved: indexed again from scratch.
        void reset() { m_slots.clear(); }

    private:
        std::vector<std::uint32_t> m_slots;
        size_t m_begin = 0;
        size_t m_end = 0;
    };

    // The record's key; a block's bytes are put together in m_blockKey.
    Key keyOf(const ArchiveRecord& record);
    static std::uint64_t hashOf(std::string_view bytes, bool block);
    bool olderMayBeNear(long long time) const {
        return time > m_olderEarliest - m_window && time < m_olderLatest + m_window;
    }
    void makeRoom(long long time);
    void forgetFarFrom(long long time);

    long long m_window;
    std::string m_blockKey;
    // The beacons written with a receive time, in the order taken. Those from m_recentStart on
    // lie near the newest records and are looked up for every record: few enough that their
    // index stays in the processor's caches. Those before were already a window away from a
    // record taken, and are looked up only for a record that could lie near them (records in
    // time order never do). The recent ones become older ones from m_recentAbove on; all far
    // ones are forgotten from m_forgetAbove on.
    Table m_written;
    size_t m_recentStart = 0;
    Index m_recent;
    Index m_older;
    long long m_olderEarliest = 0;
    long long m_olderLatest = 0;
    size_t m_recentAbove = 1024;
    size_t m_forgetAbove = 16384;
    // The records written without a receive time (their times are of no meaning).
    Table m_timeless;
    Index m_timelessIndex;
};

} // namespace kavetra
