#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// One Server-Sent Events message: "event: <name>\ndata: <data>\n\n". Line breaks in `data`
// become further data lines, so that no data can end the message early or name an event.
std::string sseMessage(std::string_view name, std::string_view data);

// The events of the station for the clients of /events: the road publishes (taking a lock for
// a moment and waking the readers, never waiting for one), each client's thread waits for what
// came after the last one it sent. The newest `capacity` are kept; a client that falls further
// behind misses the oldest rather than holding the road up.
class EventHub {
public:
    explicit EventHub(size_t capacity = 256) : m_capacity(capacity) {}

    // A finished message (sseMessage); returns its number, from 1.
    std::uint64_t publish(std::string message);
    // Wakes every reader without an event (a new snapshot to tell).
    void touch();
    // Ends every wait for good.
    void close();

    struct Batch {
        std::vector<std::string> messages;
        // The number of the last message handed out: the `after` of the next call.
        std::uint64_t last = 0;
        // Changes seen since the call began (touch or publish).
        std::uint64_t version = 0;
        bool closed = false;
    };
    // The messages after number `after`, waiting up to `timeout` for one, or for a touch after
    // `seenVersion`.
    Batch waitAfter(std::uint64_t after, std::uint64_t seenVersion,
                    std::chrono::milliseconds timeout);
    std::uint64_t lastNumber() const;
    std::uint64_t version() const;

private:
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_messages;
    std::uint64_t m_last = 0;
    std::uint64_t m_version = 0;
    bool m_closed = false;
};

} // namespace kavetra
