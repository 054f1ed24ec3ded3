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
    size_t remembered() const { return m_recent.size() + m_older.size(); }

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
    class Entries {
    public:
        size_t size() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }
        // Whether an entry could lie less than `window` from `time`.
        bool mayBeNear(long long time, long long window) const {
            return time > m_earliest - window && time < m_latest + window;
        }
        // Sets `written` when an entry has the key, `near` when one of those lies less than
        // `window` from `time`.
        void look(const Key& key, const std::optional<long long>& time, long long window,
                  bool& written, bool& near);
        void add(const Key& key, long long time);
        // Keeps the entries less than `window` from `time`; the others go to `far` (nullptr:
        // they are forgotten).
        void keepNear(long long time, long long window, Entries* far);
        // Hands every entry to `into`; none are left.
        void moveAllInto(Entries& into);

    private:
        // One entry: its key's hash, where its bytes lie in m_keys, and the time.
        struct Entry {
            std::uint64_t hash;
            size_t keyStart;
            std::uint32_t keyLength;
            bool block;
            long long time;
        };
        Key keyAt(const Entry& entry) const {
            return Key{std::string_view(m_keys).substr(entry.keyStart, entry.keyLength),
                       entry.block, entry.hash};
        }
        // The slots index the entries by hash (open addressing, index + 1, 0 for free), at most
        // half of them taken; entries added since the last look are indexed at the next.
        void indexAdded();

        std::string m_keys;
        std::vector<Entry> m_entries;
        std::vector<std::uint32_t> m_slots;
        size_t m_indexed = 0;
        long long m_earliest = 0;
        long long m_latest = 0;
    };

    // The record's key; a block's bytes are put together in m_blockKey.
    Key keyOf(const ArchiveRecord& record);
    static std::uint64_t hashOf(std::string_view bytes, bool block);
    void makeRoom(long long time);

    long long m_window;
    std::string m_blockKey;
    // The remembered beacons are split in two. Those near the newest records are looked up for
    // every record, and so few that they stay in the processor's caches; those already a window
    // away from a record taken lie apart, and are looked at only for a record that could lie
    // near them (which records in time order never do). Together they are what one table would
    // hold: the recent ones are moved to the older ones from m_recentAbove on, and all far ones
    // are forgotten from m_forgetAbove on.
    Entries m_recent;
    Entries m_older;
    size_t m_recentAbove = 1024;
    size_t m_forgetAbove = 16384;
    // Records written without a receive time (their times are of no meaning).
    Entries m_timeless;
};

} // namespace kavetra
