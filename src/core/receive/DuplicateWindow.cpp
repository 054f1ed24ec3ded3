#include "core/receive/DuplicateWindow.h"

namespace kavetra {

DuplicateWindow::DuplicateWindow(std::chrono::milliseconds window) : m_window(window) {}

std::uint64_t DuplicateWindow::bit(int source) {
    return std::uint64_t{1} << (source < 0 ? 0 : source > 63 ? 63 : source);
}

void DuplicateWindow::forget(TimePoint at) {
    // Forgotten one window after its first arrival; a clock that stepped back by more than a
    // window forgets everything, since nothing then can be compared.
    while (!m_order.empty()) {
        const Arrival& oldest = m_order.front();
        const bool expired = at - oldest.at >= m_window || oldest.at - at >= m_window;
        if (!expired) {
            break;
        }
        const auto found = m_entries.find(std::string(oldest.frame));
        // A repeat of the same source replaced the entry: the newer one stays.
        if (found != m_entries.end() && found->second.beacon == oldest.beacon) {
            m_entries.erase(found);
        }
        m_order.pop_front();
    }
}

std::optional<long long> DuplicateWindow::join(std::string_view frame, int source, TimePoint at) {
    if (m_window.count() <= 0) {
        return std::nullopt;
    }
    forget(at);
    const auto found = m_entries.find(std::string(frame));
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    Entry& entry = found->second;
    const auto apart = at > entry.first ? at - entry.first : entry.first - at;
    if (apart >= m_window || (entry.heardBy & bit(source)) != 0) {
        return std::nullopt;
    }
    entry.heardBy |= bit(source);
    return entry.beacon;
}

void DuplicateWindow::remember(std::string_view frame, int source, TimePoint at, long long beacon) {
    if (m_window.count() <= 0) {
        return;
    }
    forget(at);
    auto [it, added] = m_entries.try_emplace(std::string(frame));
    it->second = Entry{at, beacon, bit(source)};
    m_order.push_back({at, it->first, beacon});
}

} // namespace kavetra
