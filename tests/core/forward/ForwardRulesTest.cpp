/*
 * Tests the forwarding rules: a filter that tells whether the same frame bytes were already seen
 * within a time window, the mapping of an HTTP answer to delivered, retry or rejected, the
 * doubling retry delay with its ceiling and the Retry-After override, the parsing of Retry-After,
 * and the JSON line kept for each rejected beacon. The filter tests depend on the order of their
 * calls, because each call to isDuplicate also records the frame and its time, and later answers
 * follow from that.
 */
#include "core/forward/RejectedLog.h"
#include "core/forward/RepeatedFrameFilter.h"
#include "core/forward/RetryPolicy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace kavetra {
namespace {

using namespace std::chrono_literals;

TEST(RepeatedFrameFilter, TheSameFrameWithinTenMinutesIsForwardedOnce) {
    RepeatedFrameFilter filter;
    const std::string a(92, 'a');
    const std::string b(92, 'b');
    const std::int64_t t = 1797130900000;
    EXPECT_FALSE(filter.isDuplicate(a, t));
    EXPECT_TRUE(filter.isDuplicate(a, t));           // a second TNC, same moment
    EXPECT_FALSE(filter.isDuplicate(b, t + 10));     // other bytes
    EXPECT_TRUE(filter.isDuplicate(a, t + 599'999)); // an echo just inside the window
    EXPECT_TRUE(filter.isDuplicate(b, t + 600'009)); // 599'999 ms after b's first sighting
    EXPECT_FALSE(filter.isDuplicate(a, t + 599'999 + 600'000)); // ten minutes after the last
    // A frame that differs in one byte of 92 is another beacon.
    std::string c = a;
    // Only the last byte changes, so the filter compares the whole frame and not a prefix.
    c[91] = 'c';
    EXPECT_FALSE(filter.isDuplicate(c, t + 1'200'000));
}

TEST(RepeatedFrameFilter, OldFramesAreForgotten) {
    // A one-second window; frame i is the text of i, seen at i * 10 ms, so the last call is at
    // 9990 ms.
    RepeatedFrameFilter filter(1s);
    for (int i = 0; i < 1000; ++i) {
        filter.isDuplicate(std::to_string(i), i * 10);
    }
    // Only the frames of the last second are held: those of 9000 to 9990 ms, no more and no
    // fewer.
    EXPECT_LE(filter.remembered(), 101u);
    // Frames from 9000 to 9990 ms are 100 sightings; the one at 8990 ms is exactly one window
    // older than the last call and is dropped.
    EXPECT_EQ(filter.remembered(), 100u);
    // Those are still known, the one just before them is forgotten.
    EXPECT_TRUE(filter.isDuplicate("999", 9995));
    // "901" was seen at 9010 ms, 985 ms before 9995, while "899" at 8990 ms is already gone.
    EXPECT_TRUE(filter.isDuplicate("901", 9995));
    EXPECT_FALSE(filter.isDuplicate("899", 9995));
}

// A burst of more frames than it keeps, all within the window: the memory stays bounded, the
// newest frames are still known, the oldest forgotten.
TEST(RepeatedFrameFilter, ABurstWithinTheWindowKeepsOnlyTheNewestSightings) {
    RepeatedFrameFilter filter;
    // Times are i / 100 in integer division, so a hundred frames share each millisecond and the
    // burst stays inside the default window; only the cap on sightings can push frames out.
    const int burst = static_cast<int>(RepeatedFrameFilter::maxSightings) + 5000;
    for (int i = 0; i < burst; ++i) {
        EXPECT_FALSE(filter.isDuplicate("frame " + std::to_string(i), i / 100)) << i;
    }
    EXPECT_LE(filter.remembered(), RepeatedFrameFilter::maxSightings);
    EXPECT_TRUE(filter.isDuplicate("frame " + std::to_string(burst - 1), burst / 100));
    // Frame 0 is still inside the window, so it can only have been forgotten through the cap,
    // oldest first.
    EXPECT_FALSE(filter.isDuplicate("frame 0", burst / 100));
}

// No status means no HTTP answer at all. Any 2xx is delivered; 5xx, 408, 429 and the 1xx and 3xx
// codes are retried; every other 4xx is rejected for good.
TEST(RetryPolicy, WhichAnswersAreRetriedRejectedOrDelivered) {
    const struct {
        std::optional<int> status;
        DeliveryVerdict verdict;
    } cases[] = {
        {std::nullopt, DeliveryVerdict::Retry}, // refused, reset, TLS, timeout, closed
        {200, DeliveryVerdict::Delivered},      {201, DeliveryVerdict::Delivered},
        {204, DeliveryVerdict::Delivered},      {299, DeliveryVerdict::Delivered},
        {500, DeliveryVerdict::Retry},          {502, DeliveryVerdict::Retry},
        {503, DeliveryVerdict::Retry},          {599, DeliveryVerdict::Retry},
        {408, DeliveryVerdict::Retry},          {429, DeliveryVerdict::Retry},
        {400, DeliveryVerdict::Rejected},       {401, DeliveryVerdict::Rejected},
        {403, DeliveryVerdict::Rejected},       {404, DeliveryVerdict::Rejected},
        {413, DeliveryVerdict::Rejected},       {499, DeliveryVerdict::Rejected},
        {301, DeliveryVerdict::Retry},          {100, DeliveryVerdict::Retry},
    };
    for (const auto& c : cases) {
        DeliveryAnswer answer;
        answer.httpStatus = c.status;
        // A missing status is labelled 0 in the failure message.
        EXPECT_EQ(deliveryVerdict(answer), c.verdict) << c.status.value_or(0);
    }
}

// The delay is 10 s doubled for each failure after the first, so the seventh gives 640 s, which is
// cut to the 600 s ceiling, as is every later one.
TEST(RetryPolicy, DelaysDoubleFromTenSecondsToTenMinutes) {
    const RetrySchedule schedule;
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {1, 10s},  {2, 20s},  {3, 40s},  {4, 80s},     {5, 160s},
        {6, 320s}, {7, 600s}, {8, 600s}, {1000, 600s},
    };
    for (const auto& [failures, delay] : cases) {
        EXPECT_EQ(retryDelay(schedule, failures, std::nullopt), delay) << failures;
    }
    // A Retry-After delay replaces the computed one whether it is longer (120 s against 10 s) or
    // shorter (3 s against 600 s).
    EXPECT_EQ(retryDelay(schedule, 1, 120s), 120s);
    EXPECT_EQ(retryDelay(schedule, 7, 3s), 3s);
    // Never beyond the ceiling of the doubling delays, however far the header points.
    EXPECT_EQ(retryDelay(schedule, 1, std::chrono::seconds(86400 * 365)), 10min);
    EXPECT_EQ(retryDelay(schedule, 1, 99999999s), 10min);
}

// The 123 ms of now do not show in the 120 s expected, so results are whole seconds. A date in the
// past gives zero, not a failure; negative, fractional, wordy, empty, unknown month, impossible
// day and overflowing values give no delay.
TEST(RetryPolicy, RetryAfterInSecondsOrAsAnHttpDate) {
    const std::int64_t now = 1797130900123; // Sun, 13 Dec 2026 03:01:40 GMT
    const struct {
        const char* value;
        std::optional<std::chrono::seconds> delay;
    } cases[] = {
        {"120", 120s},
        {" 0 ", 0s},
        {"Sun, 13 Dec 2026 03:03:40 GMT", 120s},
        {"Sun, 13 Dec 2026 03:00:00 GMT", 0s}, // already past
        {"Mon, 14 Dec 2026 03:01:40 GMT", 86400s},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Sun, 13 Foo 2026 03:03:40 GMT", std::nullopt},
        {"Sun, 31 Feb 2026 03:03:40 GMT", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRetryAfter(c.value, now), c.delay) << c.value;
    }
}

// The frame is written as uppercase hex and the time as UTC with milliseconds; the body's newline
// is escaped, so the record stays one line, and its invalid 0xFF byte becomes U+FFFD, so the line
// parses as JSON.
TEST(RejectedLog, OneJsonLinePerRejectedBeacon) {
    const QueuedBeacon beacon{1797130900123, std::string("\x01\x02\xff", 3)};
    const std::string line =
        rejectedLine("SatNOGS DB", beacon, 400, std::string("{\"frame\": [\"bad\"]}\n\xff", 20));
    ASSERT_TRUE(line.ends_with('\n'));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["frame"], "0102FF");
    EXPECT_EQ(json["received"], "2026-12-13T03:01:40.123Z");
    EXPECT_EQ(json["status"], 400);
    EXPECT_EQ(json["target"], "SatNOGS DB");
    EXPECT_EQ(json["body"], "{\"frame\": [\"bad\"]}\n\xef\xbf\xbd");

    const auto long_ =
        nlohmann::json::parse(rejectedLine("x", beacon, 413, std::string(100000, 'x')));
    // A 100000-byte body is cut to exactly maxRejectedBody bytes.
    EXPECT_EQ(long_["body"].get<std::string>().size(), maxRejectedBody);

    // The process id in the name keeps parallel test runs from sharing the file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kavetra-rejected-" + std::to_string(::getpid()) + ".jsonl");
    // Writing the same line twice must leave two lines, so appendDurably appends and does not
    // replace the file.
    for (int time = 0; time < 2; ++time) {
        const RejectedLineWrite write = appendDurably(file, line);
        ASSERT_TRUE(write.ok()) << write.error;
    }
    std::ifstream in(file);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first + "\n", line);
    EXPECT_EQ(second, first);
    std::filesystem::remove(file);
    const RejectedLineWrite nowhere = appendDurably("/nonexistent-folder/rejected.jsonl", line);
    // A failed write reports the path followed by the system's error text.
    EXPECT_EQ(nowhere.error, "/nonexistent-folder/rejected.jsonl: No such file or directory");
}

} // namespace
} // namespace kavetra
