#include "core/archive/DedupeWindow.h"

#include <algorithm>
#include <cstring>

namespace kavetra {

namespace {

// A key that tells beacons and blocks apart, so that a frame never equals a block.
void keyOf(const ArchiveRecord& record, std::string& key) {
    key.clear();
    if (!record.textDump) {
        key.push_back('F');
        key.append(record.frame);
        return;
    }
    key.push_back('T');
    key.append(record.record.rtcText);
    key.push_back('\0');
    const auto& values = record.record.channelValues;
    key.append(reinterpret_cast<const char*>(values.data()), sizeof(double) * values.size());
}

long long distance(long long a, long long b) {
    return a > b ? a - b : b - a;
}

} // namespace

// Eight bytes at a time. Keys are compared whole, so a weak hash costs time, never a beacon.
std::uint64_t DedupeWindow::hashOf(std::string_view key) {
    constexpr std::uint64_t multiplier = 0xBF58476D1CE4E5B9;
    std::uint64_t h = 0x9E3779B97F4A7C15 ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ word) * multiplier;
        h ^= h >> 32;
    }
    std::uint64_t last = 0;
    std::memcpy(&last, key.data() + i, key.size() - i);
    h = (h ^ last) * multiplier;
    h ^= h >> 31;
    h *= 0x94D049BB133111EB;
    return h ^ h >> 29;
}

bool DedupeWindow::isCopy(const ArchiveRecord& record) {
    keyOf(record, m_key);
    if (!m_timeless.empty() && m_timeless.count(m_key) > 0) {
        return true;
    }
    const std::uint64_t hash = hashOf(m_key);
    bool written = false;
    bool near = false;
    if (!m_slots.empty()) {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const Entry& entry = m_entries[m_slots[slot] - 1];
            if (entry.hash != hash || keyAt(entry) != m_key) {
                continue;
            }
            written = true;
            near = near || (record.time && distance(entry.time, *record.time) < m_window);
        }
    }
    if (!record.time) {
        if (written) {
            return true;
        }
        m_timeless.insert(m_key);
        return false;
    }
    if (near) {
        return true;
    }
    if (m_entries.size() >= m_forgetAbove) {
        forgetFarFrom(*record.time);
    }
    add(hash, *record.time);
    return false;
}

void DedupeWindow::add(std::uint64_t hash, long long time) {
    // At most half of the slots are taken, so that probes stay short.
    if (2 * (m_entries.size() + 1) > m_slots.size()) {
        m_entries.reserve(2 * m_entries.size() + 1);
        rebuildSlots(std::max<size_t>(64, 2 * m_slots.size()));
    }
    m_entries.push_back(Entry{hash, m_keys.size(), m_key.size(), time});
    m_keys.append(m_key);
    const size_t mask = m_slots.size() - 1;
    size_t slot = hash & mask;
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
}

void DedupeWindow::rebuildSlots(size_t slotCount) {
    m_slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        size_t slot = m_entries[i].hash & mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

void DedupeWindow::forgetFarFrom(long long time) {
    // The entries that stay move down, their keys with them, in order.
    std::string keys;
    size_t kept = 0;
    for (const Entry& entry : m_entries) {
        if (distance(entry.time, time) >= m_window) {
            continue;
        }
        const std::string_view key = keyAt(entry);
        m_entries[kept++] = Entry{entry.hash, keys.size(), key.size(), entry.time};
        keys.append(key);
    }
    m_entries.resize(kept);
    m_keys = std::move(keys);
    size_t slotCount = 64;
    while (slotCount < 2 * (kept + 1)) {
        slotCount *= 2;
    }
    rebuildSlots(slotCount);
    // Records that all lie within the window stay; forgetting waits until there are twice as many.
    m_forgetAbove = std::max(m_forgetAbove, 2 * kept);
}

} // namespace kavetra
