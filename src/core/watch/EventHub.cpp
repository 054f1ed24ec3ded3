/*
 * Formats Server-Sent Events messages and keeps a bounded, numbered queue of them under one mutex.
 * publish appends a message and wakes the waiters; touch and close only wake them. waitAfter
 * sleeps until something past the caller's marks arrives, then copies out the messages still held.
 */
#include "core/watch/EventHub.h"

namespace kavetra {

std::string sseMessage(std::string_view name, std::string_view data) {
    std::string text = "event: ";
    text.append(name).append("\n");
    // Trailing line breaks are dropped so that they add no empty data lines.
    while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
        data.remove_suffix(1);
    }
    size_t start = 0;
    for (;;) {
        const size_t end = data.find_first_of("\r\n", start);
        // When end is npos, end - start runs past the rest, so substr takes the text to its end.
        text.append("data: ").append(data.substr(start, end - start)).append("\n");
        if (end == std::string_view::npos) {
            break;
        }
        // A CR LF pair counts as one break, and so does a lone CR or LF.
        start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    text.append("\n");
    return text;
}

std::uint64_t EventHub::publish(std::string message) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        // Numbering goes on past a dropped message, so a number always names one message.
        if (m_messages.size() > m_capacity) {
            m_messages.pop_front();
        }
        number = ++m_last;
        ++m_version;
    }
    m_changed.notify_all();
    return number;
}

void EventHub::touch() {
    {
        const std::lock_guard lock(m_mutex);
        ++m_version;
    }
    m_changed.notify_all();
}

void EventHub::close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

EventHub::Batch EventHub::waitAfter(std::uint64_t after, std::uint64_t seenVersion,
                                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout,
                       [&] { return m_closed || m_last > after || m_version > seenVersion; });
    Batch batch;
    batch.closed = m_closed;
    batch.version = m_version;
    batch.last = m_last;
    // The number of the oldest message held. With m_last 300 and 256 kept it is 45, and a caller
    // further behind starts there.
    const std::uint64_t first = m_last - m_messages.size() + 1;
    for (std::uint64_t n = std::max(after + 1, first); n <= m_last; ++n) {
        batch.messages.push_back(m_messages[static_cast<size_t>(n - first)]);
    }
    return batch;
}

std::uint64_t EventHub::lastNumber() const {
    const std::lock_guard lock(m_mutex);
    return m_last;
}

std::uint64_t EventHub::version() const {
    const std::lock_guard lock(m_mutex);
    return m_version;
}

} // namespace kavetra
