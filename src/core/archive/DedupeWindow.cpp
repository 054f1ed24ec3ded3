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
    for (int lane = 0; left >= 8; in += 8, left -= 8, ++lane) {
        lanes[lane] = mixed(lanes[lane], wordAt(in));
    }
    // The last bytes: a word that ends with them (it may take some already mixed in).
    std::uint64_t last = 0;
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
    if (!m_timeless.empty()) {
        m_timeless.look(key, std::nullopt, m_window, written, near);
        if (written) {
            return true;
        }
    }
    m_recent.look(key, record.time, m_window, written, near);
    if (!near && !m_older.empty() &&
        (record.time ? m_older.mayBeNear(*record.time, m_window) : !written)) {
        m_older.look(key, record.time, m_window, written, near);
    }
    if (!record.time) {
        if (written) {
            return true;
        }
        m_timeless.add(key, 0);
        return false;
    }
    if (near) {
        return true;
    }
    makeRoom(*record.time);
    m_recent.add(key, *record.time);
    return false;
}

void DedupeWindow::makeRoom(long long time) {
    if (remembered() >= m_forgetAbove) {
        // Those at least a window away from this record are forgotten, the older ones too.
        m_recent.keepNear(time, m_window, nullptr);
        m_older.keepNear(time, m_window, nullptr);
        m_older.moveAllInto(m_recent);
        // Records that all lie within the window stay; forgetting waits until there are twice
        // as many.
        m_forgetAbove = std::max(m_forgetAbove, 2 * m_recent.size());
        m_recentAbove = std::max(m_recentAbove, 2 * m_recent.size());
    } else if (m_recent.size() >= m_recentAbove) {
        m_recent.keepNear(time, m_window, &m_older);
        m_recentAbove = std::max(m_recentAbove, 2 * m_recent.size());
    }
}

void DedupeWindow::Entries::look(const Key& key, const std::optional<long long>& time,
                                 long long window, bool& written, bool& near) {
    indexAdded();
    if (m_slots.empty()) {
        return;
    }
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = key.hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = m_entries[m_slots[slot] - 1];
        if (entry.hash != key.hash || entry.block != key.block || keyAt(entry).bytes != key.bytes) {
            continue;
        }
        written = true;
        near = near || (time && distance(entry.time, *time) < window);
    }
}

void DedupeWindow::Entries::add(const Key& key, long long time) {
    if (m_entries.empty()) {
        m_earliest = time;
        m_latest = time;
    } else {
        m_earliest = std::min(m_earliest, time);
        m_latest = std::max(m_latest, time);
    }
    m_entries.push_back(Entry{key.hash, m_keys.size(), static_cast<std::uint32_t>(key.bytes.size()),
                              key.block, time});
    m_keys.append(key.bytes);
}

void DedupeWindow::Entries::indexAdded() {
    if (m_indexed == m_entries.size()) {
        return;
    }
    if (2 * m_entries.size() > m_slots.size()) {
        size_t slotCount = std::max<size_t>(64, m_slots.size());
        while (slotCount < 2 * m_entries.size()) {
            slotCount *= 2;
        }
        m_slots.assign(slotCount, 0);
        m_indexed = 0;
    }
    const size_t mask = m_slots.size() - 1;
    for (; m_indexed < m_entries.size(); ++m_indexed) {
        size_t slot = m_entries[m_indexed].hash & mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = static_cast<std::uint32_t>(m_indexed + 1);
    }
}

void DedupeWindow::Entries::keepNear(long long time, long long window, Entries* far) {
    // The entries that stay move down, their keys with them, in order: a key only ever moves to
    // where keys before it lay.
    size_t kept = 0;
    size_t keysKept = 0;
    for (const Entry& entry : m_entries) {
        if (distance(entry.time, time) >= window) {
            if (far != nullptr) {
                far->add(keyAt(entry), entry.time);
            }
            continue;
        }
        std::memmove(m_keys.data() + keysKept, m_keys.data() + entry.keyStart, entry.keyLength);
        m_entries[kept++] = Entry{entry.hash, keysKept, entry.keyLength, entry.block, entry.time};
        keysKept += entry.keyLength;
    }
    m_entries.resize(kept);
    m_keys.resize(keysKept);
    for (size_t i = 0; i < kept; ++i) {
        m_earliest = i == 0 ? m_entries[i].time : std::min(m_earliest, m_entries[i].time);
        m_latest = i == 0 ? m_entries[i].time : std::max(m_latest, m_entries[i].time);
    }
    // Indexed again, in as few slots as hold them.
    size_t slotCount = 64;
    while (slotCount < 2 * (kept + 1)) {
        slotCount *= 2;
    }
    m_slots.assign(slotCount, 0);
    m_indexed = 0;
}

void DedupeWindow::Entries::moveAllInto(Entries& into) {
    for (const Entry& entry : m_entries) {
        into.add(keyAt(entry), entry.time);
    }
    m_entries.clear();
    m_keys.clear();
    m_slots.clear();
    m_indexed = 0;
}

} // namespace kavetra
