/*
 * Decides whether an archive record repeats one already taken, keeping taken keys in flat tables
 * that are searched through open-addressing hash indexes. isCopy checks the timeless records
 * first, then the recent timed entries, then the older ones only when they could matter, and
 * finally remembers the record. makeRoom moves far recent entries into the older stretch, and
 * forgetFarFrom drops far entries and clears both indexes. Each look follows a cover of the same
 * index, and that cover is what creates its slots.
 */
#include "core/archive/DedupeWindow.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kavetra {

namespace {

long long distance(long long a, long long b) {
    return a > b ? a - b : b - a;
}

std::uint64_t wordAt(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t mixed(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xBF58476D1CE4E5B9;
    return h ^ h >> 32;
}

} // namespace

// The view points into record.frame or into m_blockKey, so it lasts only until the next keyOf
// call; Table::add copies the bytes before then.
DedupeWindow::Key DedupeWindow::keyOf(const ArchiveRecord& record) {
    if (!record.textDump) {
        return Key{record.frame, false, hashOf(record.frame, false)};
    }
    m_blockKey.assign(record.record.rtcText);
    m_blockKey.push_back('\0');
    const auto& values = record.record.channelValues;
    m_blockKey.append(reinterpret_cast<const char*>(values.data()), sizeof(double) * values.size());
    return Key{m_blockKey, true, hashOf(m_blockKey, true)};
}

// Four lanes of eight bytes at a time, which the processor mixes side by side. Keys are compared
// whole, so a weak hash costs time, never a beacon.
std::uint64_t DedupeWindow::hashOf(std::string_view bytes, bool block) {
    // Putting the length into lane 0 separates keys that differ only by trailing zero bytes, and
    // the block flag picks lane 2's seed.
    std::uint64_t lanes[4] = {0x9E3779B97F4A7C15 ^ bytes.size(), 0x94D049BB133111EB,
                              block ? 0x2545F4914F6CDD1DU : 0xD6E8FEB86659FD93U,
                              0xCA5A826395121157};
    const char* in = bytes.data();
    size_t left = bytes.size();
    for (; left >= 32; in += 32, left -= 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = mixed(lanes[lane], wordAt(in + 8 * lane));
        }
    }
    // Fewer than 32 bytes remain here, so at most three words go to lanes 0 to 2: a 45-byte key
    // leaves 13 bytes after one round, one word goes to lane 0, and 5 bytes remain.
    for (int lane = 0; left >= 8; in += 8, left -= 8, ++lane) {
        lanes[lane] = mixed(lanes[lane], wordAt(in));
    }
    // The last bytes: a word that ends with them (it may take some already mixed in).
    std::uint64_t last = 0;
    // For those 45 bytes, the last word is bytes 37 to 44.
    if (bytes.size() >= 8) {
        last = wordAt(bytes.data() + bytes.size() - 8);
    } else {
        std::memcpy(&last, in, left);
    }
    const std::uint64_t h = mixed(lanes[0] + std::rotl(lanes[1], 16) + std::rotl(lanes[2], 32) +
                                      std::rotl(lanes[3], 48),
                                  last) *
                            0x94D049BB133111EB;
    return h ^ h >> 29;
}

bool DedupeWindow::isCopy(const ArchiveRecord& record) {
    const Key key = keyOf(record);
    bool written = false;
    bool near = false;
    // Without a time, look can only set written, so repeating any timeless record makes this
    // record a copy.
    if (!m_timeless.entries.empty()) {
        m_timelessIndex.cover(m_timeless, 0, m_timeless.entries.size());
        m_timelessIndex.look(m_timeless, key, std::nullopt, m_window, written, near);
        if (written) {
            return true;
        }
    }
    m_recent.cover(m_written, m_recentStart, m_written.entries.size());
    m_recent.look(m_written, key, record.time, m_window, written, near);
    // Older entries are searched only when nothing near was found: for a timed record, when its
    // time lies within a window of their span; for a timeless one, when no match was found yet.
    if (!near && m_recentStart > 0 && (record.time ? olderMayBeNear(*record.time) : !written)) {
        m_older.cover(m_written, 0, m_recentStart);
        m_older.look(m_written, key, record.time, m_window, written, near);
    }
    if (!record.time) {
        if (written) {
            return true;
        }
        m_timeless.add(key, 0);
        return false;
    }
    // A match a window or more away is not a copy, and the key then gets another entry with this
    // time.
    if (near) {
        return true;
    }
    makeRoom(*record.time);
    m_written.add(key, *record.time);
    return false;
}

void DedupeWindow::makeRoom(long long time) {
    const auto& entries = m_written.entries;
    if (entries.size() >= m_forgetAbove) {
        forgetFarFrom(time);
        return;
    }
    if (entries.size() - m_recentStart < m_recentAbove) {
        return;
    }
    // The far ones at the start of the recent ones become older ones (in time order, all but
    // the last few).
    size_t start = m_recentStart;
    // Moving stops at the first entry near this time, so the older entries stay a prefix of the
    // table; start == 0 means there were none yet, so the bounds start from this entry.
    for (; start < entries.size() && distance(entries[start].time, time) >= m_window; ++start) {
        const long long written = entries[start].time;
        m_olderEarliest = start == 0 ? written : std::min(m_olderEarliest, written);
        m_olderLatest = start == 0 ? written : std::max(m_olderLatest, written);
    }
    m_recentStart = start;
    // When many lie within the window, moving waits until there are twice as many.
    m_recentAbove = std::max(m_recentAbove, 2 * (entries.size() - start));
}

void DedupeWindow::forgetFarFrom(long long time) {
    // The entries that stay move down, their keys with them, in order: a key only ever moves to
    // where keys before it lay.
    auto& entries = m_written.entries;
    size_t kept = 0;
    size_t keysKept = 0;
    for (const Table::Entry& entry : entries) {
        if (distance(entry.time, time) >= m_window) {
            continue;
        }
        // memmove is used because a kept key may overlap its new place; keysKept never passes
        // entry.keyStart.
        std::memmove(m_written.keys.data() + keysKept, m_written.keys.data() + entry.keyStart,
                     entry.keyLength);
        entries[kept++] =
            Table::Entry{entry.hash, keysKept, entry.keyLength, entry.block, entry.time};
        keysKept += entry.keyLength;
    }
    entries.resize(kept);
    m_written.keys.resize(keysKept);
    // The indexes held entry positions that have now changed; the older bounds go unread while
    // m_recentStart is 0.
    m_recentStart = 0;
    m_recent.reset();
    m_older.reset();
    // Records that all lie within the window stay; forgetting waits until there are twice as
    // many.
    m_forgetAbove = std::max(m_forgetAbove, 2 * kept);
    m_recentAbove = std::max(m_recentAbove, 2 * kept);
}

void DedupeWindow::Table::add(const Key& key, long long time) {
    entries.push_back(Entry{key.hash, keys.size(), static_cast<std::uint32_t>(key.bytes.size()),
                            key.block, time});
    keys.append(key.bytes);
}

void DedupeWindow::Index::cover(const Table& table, size_t begin, size_t end) {
    // The index is rebuilt when it is empty, when the stretch starts elsewhere, or when it would
    // be more than half full; otherwise only the entries from m_end on are inserted.
    if (m_slots.empty() || begin != m_begin || 2 * (end - begin) > m_slots.size()) {
        size_t slotCount = 64;
        // The count is the smallest power of two, at least 64, that holds twice the entries plus
        // one, so the mask works: 100 entries give 256 slots.
        while (slotCount < 2 * (end - begin + 1)) {
            slotCount *= 2;
        }
        m_slots.assign(slotCount, 0);
        m_begin = begin;
        m_end = begin;
    }
    const size_t mask = m_slots.size() - 1;
    for (; m_end < end; ++m_end) {
        size_t slot = table.entries[m_end].hash & mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        // Slots store the position plus one, so zero marks a free slot; probing always ends
        // because at most half of the slots are taken.
        m_slots[slot] = static_cast<std::uint32_t>(m_end + 1);
    }
}

void DedupeWindow::Index::look(const Table& table, const Key& key,
                               const std::optional<long long>& time, long long window,
                               bool& written, bool& near) const {
    const size_t mask = m_slots.size() - 1;
    // Probing goes on past a match, because a key may have several entries and any of them may be
    // near.
    for (size_t slot = key.hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const Table::Entry& entry = table.entries[m_slots[slot] - 1];
        if (entry.hash != key.hash || entry.block != key.block ||
            table.bytesOf(entry) != key.bytes) {
            continue;
        }
        written = true;
        near = near || (time && distance(entry.time, *time) < window);
    }
}

} // namespace kavetra
