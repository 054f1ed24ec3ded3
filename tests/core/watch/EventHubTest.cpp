/*
 * Checks sseMessage, which frames a text as one server-sent event, and EventHub, which keeps a
 * bounded run of numbered messages. A reader calls waitAfter with the number of the last message
 * it has and the version it last saw. It gets back every newer message still held, the new last
 * number and version, and whether the hub is closed.
 */
#include "core/watch/EventHub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kavetra {
namespace {

using namespace std::chrono_literals;

// A blank line would end the event, so each CR, LF or CRLF in the data starts a new data line, and
// the forged event line stays data.
TEST(SseMessage, DataNeverEndsTheMessageEarly) {
    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"{\"a\":1}\n", "event: beacon\ndata: {\"a\":1}\n\n"},
        {"", "event: beacon\ndata: \n\n"},
        {"one\ntwo", "event: beacon\ndata: one\ndata: two\n\n"},
        {"one\r\ntwo\rthree", "event: beacon\ndata: one\ndata: two\ndata: three\n\n"},
        {"x\n\nevent: forged", "event: beacon\ndata: x\ndata: \ndata: event: forged\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sseMessage("beacon", c.data), c.message) << c.data;
    }
}

TEST(EventHub, AReaderGetsWhatCameAfterItsLastOneAndASlowOneMissesOnlyTheOldest) {
    // Capacity 3: after five messages only c, d and e remain, so a reader from before all of them
    // gets those three, and last becomes 5.
    EventHub hub(3);
    const auto start = hub.lastNumber();
    for (const char* message : {"a", "b", "c", "d", "e"}) {
        hub.publish(message);
    }
    const EventHub::Batch batch = hub.waitAfter(start, hub.version(), 0ms);
    EXPECT_EQ(batch.messages, (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(batch.last, 5u);
    EXPECT_TRUE(hub.waitAfter(batch.last, batch.version, 0ms).messages.empty());
}

TEST(EventHub, APublishOrATouchOrTheCloseWakesAWaitingReader) {
    for (const int kind : {0, 1, 2}) {
        EventHub hub;
        const auto version = hub.version();
        // kind picks the waker: 0 publishes, 1 touches, 2 closes. The 50 ms sleep gives the main
        // thread time to start waiting.
        std::thread road([&hub, kind] {
            std::this_thread::sleep_for(50ms);
            if (kind == 0) {
                hub.publish("x");
            } else if (kind == 1) {
                hub.touch();
            } else {
                hub.close();
            }
        });
        const auto before = std::chrono::steady_clock::now();
        const EventHub::Batch batch = hub.waitAfter(hub.lastNumber(), version, 60s);
        road.join();
        // Woken, not timed out.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << kind;
        EXPECT_EQ(batch.messages.size(), kind == 0 ? 1u : 0u);
        EXPECT_EQ(batch.closed, kind == 2);
        if (kind != 2) {
            EXPECT_GT(batch.version, version);
        }
    }
}

} // namespace
} // namespace kavetra
