/*
 * Builds chart plans from a record store. For each record, a channel's value goes into a series,
 * and the receive time gives both a row label and a position on a time axis. The row count decides
 * how sparsely the labels are shown. Every plan reads records 1 to recordCount in order, so series
 * values, labels and positions line up by index.
 */
#include "core/view/ChartPlan.h"

#include <cmath>
#include <limits>

namespace kavetra {

namespace {

// Characters `first` to `first + count - 1` (counted from 1); what there is of them.
std::string characters(std::string_view text, size_t first, size_t count) {
    // substr clips the count at the text's end, and a start beyond the end yields the empty text.
    return first - 1 < text.size() ? std::string(text.substr(first - 1, count)) : std::string();
}

std::string timeOfDay(const TelemetryRecord& record) {
    // In "yyyy-MM-dd HH:mm:ss…", characters 12 to 19 are HH:mm:ss.
    return characters(record.rxTimeText, 12, 8);
}

std::string date(const TelemetryRecord& record) {
    return characters(record.rxTimeText, 1, 10);
}

ChartSeries seriesOf(const RecordStore& store, int channel, const RecordViewTexts& view) {
    ChartSeries series;
    series.channel = channel;
    series.legend = view.captions.at(static_cast<size_t>(channel));
    series.values.reserve(static_cast<size_t>(store.recordCount()));
    for (int n = 1; n <= store.recordCount(); ++n) {
        // at() throws std::out_of_range for a channel index outside the values array.
        series.values.push_back(store.recordAt(n).channelValues.at(static_cast<size_t>(channel)));
    }
    return series;
}

template <typename LabelOf>
std::vector<std::string> rowLabels(const RecordStore& store, LabelOf labelOf) {
    std::vector<std::string> labels;
    labels.reserve(static_cast<size_t>(store.recordCount()));
    for (int n = 1; n <= store.recordCount(); ++n) {
        labels.push_back(labelOf(n, store.recordAt(n)));
    }
    return labels;
}

// Seconds since 1970 of a receive-time text "yyyy-MM-dd HH:mm:ss.mmm UTC"; the milliseconds
// count when they are there.
std::optional<double> receiveSeconds(std::string_view text) {
    if (text.size() < 19) {
        return std::nullopt;
    }
    // The fraction is read only when three characters follow the point, and it stops at a
    // non-digit. ".5 UTC" adds 0.5 and ".123 UTC" adds 0.123.
    const std::optional<std::int64_t> seconds = parseClockText(text.substr(0, 19));
    if (!seconds) {
        return std::nullopt;
    }
    double fraction = 0;
    if (text.size() >= 23 && text[19] == '.') {
        double scale = 0.1;
        for (size_t k = 20; k < 23 && text[k] >= '0' && text[k] <= '9'; ++k) {
            fraction += (text[k] - '0') * scale;
            scale /= 10;
        }
    }
    return static_cast<double>(*seconds) + fraction;
}

ChartType typeFor(bool bars) {
    return bars ? ChartType::Bars : ChartType::Lines;
}

} // namespace

std::string chartCaption(int channel, const RecordViewTexts& view) {
    const auto index = static_cast<size_t>(channel);
    const std::string& unit = view.units.at(index);
    return unit.empty() ? view.captions.at(index) : view.captions.at(index) + " (" + unit + ")";
}

int rowLabelEvery(int rowCount, int threshold, int divisor) {
    if (rowCount <= threshold) {
        return 0;
    }
    // The quotient rounded half to even, with 0 at or below the threshold. With divisor 50, 125
    // rows stay at 2 and 175 rows round up to 4.
    int every = rowCount / divisor;
    const int twiceRest = 2 * (rowCount % divisor);
    if (twiceRest > divisor || (twiceRest == divisor && every % 2 != 0)) {
        ++every;
    }
    return every;
}

std::optional<ChartPlan> chartChannelPlan(const RecordStore& store, int channel,
                                          const RecordViewTexts& view, bool bars) {
    // Only this plan gives no value for an empty store; the others return a plan with no rows.
    if (store.recordCount() == 0) {
        return std::nullopt;
    }
    ChartPlan plan;
    plan.caption = chartCaption(channel, view);
    plan.type = typeFor(bars);
    plan.rowCount = store.recordCount();
    plan.series.push_back(seriesOf(store, channel, view));
    // Labels are thinned only past 100 rows, to about every fiftieth.
    plan.labelEvery = rowLabelEvery(plan.rowCount, 100, 50);
    plan.rowLabels = rowLabels(store, [](int, const TelemetryRecord& r) { return timeOfDay(r); });
    plan.rowTimes = receiveTimePositions(store);
    return plan;
}

ChartPlan chartBdotPlan(const RecordStore& store, int a, int b, int c,
                        const RecordViewTexts& view) {
    ChartPlan plan;
    plan.caption = chartCaption(a, view);
    plan.rowCount = store.recordCount();
    plan.labelEvery = rowLabelEvery(plan.rowCount, 40, 40);
    const std::array<int, 3> channels = {a, b, c};
    for (size_t k = 0; k < channels.size(); ++k) {
        ChartSeries series = seriesOf(store, channels[k], view);
        series.colour = bdotColours[k];
        plan.series.push_back(std::move(series));
    }
    plan.rowLabels = rowLabels(store, [](int, const TelemetryRecord& r) { return timeOfDay(r); });
    plan.rowTimes = receiveTimePositions(store);
    return plan;
}

ChartPlan toggleChartStylePlan(const RecordStore& store, int channel, const RecordViewTexts& view,
                               bool bars, const std::vector<int>& shown) {
    ChartPlan plan;
    plan.type = typeFor(bars);
    plan.caption = chartCaption(channel, view);
    plan.rowCount = store.recordCount();
    plan.labelEvery = rowLabelEvery(plan.rowCount, 40, 40);
    // Several shown channels each get a series. Only the first bdotColours.size() of them get a
    // colour, and with one channel or none, the given channel is drawn.
    if (shown.size() > 1) {
        for (size_t k = 0; k < shown.size(); ++k) {
            ChartSeries series = seriesOf(store, shown[k], view);
            if (k < bdotColours.size()) {
                series.colour = bdotColours[k];
            }
            plan.series.push_back(std::move(series));
        }
    } else {
        plan.series.push_back(seriesOf(store, channel, view));
    }
    // Up to 200 records are labelled with their time of day and more with their date. A record
    // without RTC text is labelled with its number.
    const bool byTime = store.recordCount() <= 200;
    plan.rowLabels = rowLabels(store, [byTime](int n, const TelemetryRecord& r) {
        if (r.rtcText.empty()) {
            return std::to_string(n);
        }
        return byTime ? timeOfDay(r) : date(r);
    });
    plan.rowTimes = receiveTimePositions(store);
    return plan;
}

std::vector<double> receiveTimePositions(const RecordStore& store) {
    std::vector<double> positions;
    positions.reserve(static_cast<size_t>(store.recordCount()));
    std::optional<double> last;
    size_t leadingUnreadable = 0;
    for (int n = 1; n <= store.recordCount(); ++n) {
        // An unreadable receive time takes the last readable one before it, so [bad, 10, bad, 12]
        // becomes [10, 10, 10, 12].
        if (const std::optional<double> seconds = receiveSeconds(store.recordAt(n).rxTimeText)) {
            last = seconds;
        }
        if (last) {
            positions.push_back(*last);
        } else {
            ++leadingUnreadable;
        }
    }
    // With no readable time at all, the result is empty rather than holding one value per record.
    if (!last) {
        return {};
    }
    // Leading unreadable records take the first readable time, so positions keep one entry per
    // record.
    positions.insert(positions.begin(), leadingUnreadable, positions.front());
    return positions;
}

int nearestRecord(const std::vector<double>& positions, double x) {
    int nearest = 0;
    double distance = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < positions.size(); ++k) {
        const double d = std::fabs(positions[k] - x);
        // The strict comparison keeps the first of equally near records. The result is counted
        // from 1, and an empty vector gives 0.
        if (d < distance) {
            distance = d;
            nearest = static_cast<int>(k) + 1;
        }
    }
    return nearest;
}

} // namespace kavetra
