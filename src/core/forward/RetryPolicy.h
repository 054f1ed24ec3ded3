#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kavetra {

// How one attempt to hand beacons to a target ended, as far as the retry rule cares.
struct DeliveryAnswer {
    // The HTTP status; nothing when no answer came (refused, reset, TLS failure, timeout, a
    // connection closed without an answer).
    std::optional<int> httpStatus;
    // A Retry-After the answer carried, already turned into a delay.
    std::optional<std::chrono::seconds> retryAfter;
    // An MQTT 5 reason code (a PUBACK's or a refusing CONNACK's): below 0x80 the broker took the
    // beacons; nothing when no answer came.
    std::optional<int> reasonCode;
    // Of beacons that are tried again, the first `taken` were taken all the same (an MQTT batch
    // whose connection ended after some acknowledgements): they leave the queue.
    std::size_t taken = 0;
};

enum class DeliveryVerdict {
    // 2xx: the beacons leave the queue.
    Delivered,
    // No answer, 5xx, 408, 429 and anything else that is no verdict on the beacons themselves:
    // the same beacons are tried again later.
    Retry,
    // Any other 4xx: the target will never take them; they go to rejected.jsonl.
    Rejected,
};

DeliveryVerdict deliveryVerdict(const DeliveryAnswer& answer);

// The delays between tries: `initial` after the first failure, doubling up to `maximum`.
struct RetrySchedule {
    std::chrono::milliseconds initial = std::chrono::seconds(10);
    std::chrono::milliseconds maximum = std::chrono::minutes(10);
};

// The delay before the next try after `failures` failures in a row (1 for the first). A
// Retry-After takes the place of the doubling delay, but never beyond `maximum`: a wrong or
// hostile header must not park the queue for longer than any outage would.
std::chrono::milliseconds retryDelay(const RetrySchedule& schedule, int failures,
                                     std::optional<std::chrono::seconds> retryAfter);

// A Retry-After value: delay-seconds ("120") or an HTTP date ("Sun, 13 Dec 2026 03:01:40 GMT",
// counted from nowMs). Nothing for anything else; a date in the past is no delay.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::int64_t nowMs);

} // namespace kavetra
