/*
 * Builds ChartPlan values from a RecordStore. Each plan takes its caption and unit from its first
 * channel and has one series per channel, holding that channel's value from every record in order.
 * It also has one row label per record and a label spacing from rowLabelEvery. The three plan
 * builders differ in the channels, chart type, labels and thresholds they use.
 */
#include "model/ChartPlan.h"

namespace kavetra {

namespace {

// Characters `first` to `first + count - 1` (counted from 1); what there is of them.
std::string characters(std::string_view text, size_t first, size_t count) {
    // A first of 0 wraps below zero and gives an empty string. substr clamps the count, so a
    // 15-character text with first 12 and count 8 gives its last 4 characters.
    return first - 1 < text.size() ? std::string(text.substr(first - 1, count)) : std::string();
}

std::string timeOfDay(const TelemetryRecord& record) {
    return characters(record.rxTimeText, 12, 8);
}

std::string date(const TelemetryRecord& record) {
    return characters(record.rxTimeText, 1, 10);
}

// captions.at and channelValues.at throw for a channel outside the view or the record.
ChartSeries seriesOf(const RecordStore& store, int channel, const RecordViewTexts& view) {
    ChartSeries series;
    series.channel = channel;
    series.legend = view.captions.at(static_cast<size_t>(channel));
    series.values.reserve(static_cast<size_t>(store.recordCount()));
    for (int n = 1; n <= store.recordCount(); ++n) {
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

ChartType typeFor(bool bars) {
    return bars ? ChartType::Bars : ChartType::Lines;
}

} // namespace

std::string chartCaption(int channel, const RecordViewTexts& view) {
    const auto index = static_cast<size_t>(channel);
    const std::string& unit = view.units.at(index);
    return unit.empty() ? view.captions.at(index) : view.captions.at(index) + " (" + unit + ")";
}

// Rounds rowCount / divisor to the nearest whole number, with ties going to the even one: 175 by
// 50 is 3.5, which gives 4, and 125 by 50 is 2.5, which gives 2. At or below threshold the result
// is 0.
int rowLabelEvery(int rowCount, int threshold, int divisor) {
    if (rowCount <= threshold) {
        return 0;
    }
    int every = rowCount / divisor;
    const int twiceRest = 2 * (rowCount % divisor);
    if (twiceRest > divisor || (twiceRest == divisor && every % 2 != 0)) {
        ++every;
    }
    return every;
}

std::optional<ChartPlan> chartChannelPlan(const RecordStore& store, int channel,
                                          const RecordViewTexts& view, bool bars) {
    // Only this builder refuses an empty store; the others return a plan with no rows.
    if (store.recordCount() == 0) {
        return std::nullopt;
    }
    ChartPlan plan;
    plan.caption = chartCaption(channel, view);
    plan.type = typeFor(bars);
    plan.rowCount = store.recordCount();
    plan.series.push_back(seriesOf(store, channel, view));
    plan.labelEvery = rowLabelEvery(plan.rowCount, 100, 50);
    plan.rowLabels = rowLabels(store, [](int, const TelemetryRecord& r) { return timeOfDay(r); });
    return plan;
}

ChartPlan chartBdotPlan(const RecordStore& store, int a, int b, int c,
                        const RecordViewTexts& view) {
    ChartPlan plan;
    plan.caption = chartCaption(a, view);
    plan.rowCount = store.recordCount();
    plan.labelEvery = rowLabelEvery(plan.rowCount, 40, 40);
    // All three series share the caption of channel a, and their colours follow the order a, b, c.
    const std::array<int, 3> channels = {a, b, c};
    for (size_t k = 0; k < channels.size(); ++k) {
        ChartSeries series = seriesOf(store, channels[k], view);
        series.colour = bdotColours[k];
        plan.series.push_back(std::move(series));
    }
    plan.rowLabels = rowLabels(store, [](int, const TelemetryRecord& r) { return timeOfDay(r); });
    return plan;
}

ChartPlan toggleChartStylePlan(const RecordStore& store, int channel, const RecordViewTexts& view,
                               bool bars) {
    ChartPlan plan;
    plan.type = typeFor(bars);
    plan.caption = chartCaption(channel, view);
    plan.rowCount = store.recordCount();
    plan.labelEvery = rowLabelEvery(plan.rowCount, 40, 40);
    plan.replacesSeries = false;
    plan.series.push_back(seriesOf(store, channel, view));
    // Up to 200 records are labelled by time of day and more by date; a record with no rtcText is
    // labelled by its number.
    const bool byTime = store.recordCount() <= 200;
    plan.rowLabels = rowLabels(store, [byTime](int n, const TelemetryRecord& r) {
        if (r.rtcText.empty()) {
            return std::to_string(n);
        }
        return byTime ? timeOfDay(r) : date(r);
    });
    return plan;
}

} // namespace kavetra
