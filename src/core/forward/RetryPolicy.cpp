/*
 * Classifies how a delivery try ended, computes the wait before the next try, and parses
 * Retry-After values. deliveryVerdict looks only at the HTTP status. retryDelay prefers a parsed
 * Retry-After and otherwise doubles from the schedule. parseRetryAfter accepts either plain
 * seconds or an IMF-fixdate, which it turns into seconds from now.
 */
#include "core/forward/RetryPolicy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace kavetra {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<int> digits(std::string_view text) {
    int value = 0;
    // Nine digits at most, so 999999999 is the largest value and from_chars never overflows an
    // int.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Signs are refused, and the whole text must be digits: "12a" stops at 'a' and yields nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
        text.front() == '+') {
        return std::nullopt;
    }
    return value;
}

// "Sun, 13 Dec 2026 03:01:40 GMT" (the IMF-fixdate form that HTTP/1.1 senders use).
std::optional<std::int64_t> httpDateSeconds(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed offsets in "Sun, 13 Dec 2026 03:01:40 GMT": day at 5, month name at 8, year at 12,
    // time at 17, 20 and 23; the weekday name is not checked.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" ||
        text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
        text[22] != ':') {
        return std::nullopt;
    }
    const auto day = digits(text.substr(5, 2));
    const auto year = digits(text.substr(12, 4));
    const auto hour = digits(text.substr(17, 2));
    const auto minute = digits(text.substr(20, 2));
    const auto second = digits(text.substr(23, 2));
    const auto month = std::find(months.begin(), months.end(), text.substr(8, 3));
    if (!day || !year || !hour || !minute || !second || month == months.end() || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year),
                              std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the month lacks, such as 31 Feb.
    if (!date.ok()) {
        return std::nullopt;
    }
    // Days since 1970 times 86400 plus the time of day gives Unix seconds; 23:59:60 lands on the
    // next day's 00:00:00.
    return sys_days(date).time_since_epoch().count() * 86400LL + *hour * 3600LL + *minute * 60LL +
           *second;
}

} // namespace

DeliveryVerdict deliveryVerdict(const DeliveryAnswer& answer) {
    if (!answer.httpStatus) {
        return DeliveryVerdict::Retry;
    }
    const int status = *answer.httpStatus;
    if (status >= 200 && status <= 299) {
        return DeliveryVerdict::Delivered;
    }
    if (status >= 400 && status <= 499 && status != 408 && status != 429) {
        return DeliveryVerdict::Rejected;
    }
    // 5xx, 408, 429, and 1xx/3xx that reach us unresolved: no word on the beacons.
    return DeliveryVerdict::Retry;
}

std::chrono::milliseconds retryDelay(const RetrySchedule& schedule, int failures,
                                     std::optional<std::chrono::seconds> retryAfter) {
    if (retryAfter) {
        // A negative value is raised to zero and then capped: 3600 s with the default schedule
        // gives 600000 ms.
        return std::min<std::chrono::milliseconds>(
            std::max<std::chrono::milliseconds>(*retryAfter, std::chrono::milliseconds(0)),
            schedule.maximum);
    }
    std::chrono::milliseconds delay = schedule.initial;
    // With the defaults, failures 1, 2, 3 give 10, 20, 40 s. The loop stops once the delay reaches
    // the maximum, so a huge count cannot overflow: at 7 failures 640 s is capped to 600 s.
    for (int i = 1; i < failures && delay < schedule.maximum; ++i) {
        delay *= 2;
    }
    return std::min(delay, schedule.maximum);
}

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::int64_t nowMs) {
    value = trimmed(value);
    // Digits are tried first, so "120" means seconds; anything else must be a whole HTTP date.
    if (const auto seconds = digits(value)) {
        return std::chrono::seconds(*seconds);
    }
    if (const auto at = httpDateSeconds(value)) {
        // Now is cut to whole seconds; a date already past gives zero.
        const std::int64_t now = nowMs / 1000;
        return std::chrono::seconds(std::max<std::int64_t>(0, *at - now));
    }
    return std::nullopt;
}

} // namespace kavetra
