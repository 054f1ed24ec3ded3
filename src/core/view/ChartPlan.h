#pragma once

#include "core/telemetry/RecordStore.h"
#include "core/view/RecordViewRules.h"
#include "core/view/RecordViewTexts.h"

#include <optional>
#include <string>
#include <vector>

namespace kavetra {

enum class ChartType { Bars, Lines };

struct ChartSeries {
    int channel = 0;
    std::string legend;
    // No value: the chart's own colour for the series' place.
    std::optional<Rgb> colour;
    // One value per row, row 1 first.
    std::vector<double> values;
};

// What one of the chart operations puts into the history chart: every row is a record of the
// store, every series a channel.
struct ChartPlan {
    // The chart frame's caption.
    std::string caption;
    // No value: the chart keeps the type it last had.
    std::optional<ChartType> type;
    int rowCount = 0;
    // True: the series below replace all the chart's series. False: the one series below is
    // written into the chart's current (first) series and the others stay as they are.
    bool replacesSeries = true;
    std::vector<ChartSeries> series;
    // 0: the chart spaces the row labels itself; n: a label and a tick every n rows.
    int labelEvery = 0;
    // One label per row.
    std::vector<std::string> rowLabels;
    // Where each row stands on the time axis (see receiveTimePositions).
    std::vector<double> rowTimes;
};

// The channels that the Bdot chart shows together, and their series colours.
inline constexpr std::array<int, 3> bdotChannels = {17, 18, 19};
inline constexpr std::array<Rgb, 3> bdotColours = {Rgb{70, 130, 180}, Rgb{34, 139, 34},
                                                   Rgb{176, 48, 96}};

// The caption for channel i: its selector caption, followed by " (unit)" when its unit label
// shows a text.
std::string chartCaption(int channel, const RecordViewTexts& view);

// Above `threshold` rows, a label every rowCount / divisor rows (rounded half to even);
// otherwise 0, automatic spacing.
int rowLabelEvery(int rowCount, int threshold, int divisor);

// One channel over all records; no value for an empty store (the chart stays as it was).
std::optional<ChartPlan> chartChannelPlan(const RecordStore& store, int channel,
                                          const RecordViewTexts& view, bool bars);

// Three channels as three coloured series; the chart type is kept.
ChartPlan chartBdotPlan(const RecordStore& store, int a, int b, int c, const RecordViewTexts& view);

// Redraws the chart in the style the style box sets, captioned for `channel`. The series are
// those the chart shows (`shown`, their channels) when it shows several, so that a Bdot chart
// keeps its three; otherwise channel alone. Every series is read afresh from the store. Rows
// are labelled by time of day up to 200 records and by date above; records without a
// satellite clock by their row number.
ChartPlan toggleChartStylePlan(const RecordStore& store, int channel, const RecordViewTexts& view,
                               bool bars, const std::vector<int>& shown = {});

// Where each record stands on the chart's time axis: seconds since 1970-01-01 of its receive
// time, to the millisecond. A record whose receive time cannot be read stands where the record
// before it stands (those at the start where the first readable one stands), so that it is
// still drawn and can be clicked. Empty when no record has a readable receive time.
std::vector<double> receiveTimePositions(const RecordStore& store);

// The record (numbered from 1) whose position lies nearest to x, the lower number of two
// equally near; 0 when there are no positions.
int nearestRecord(const std::vector<double>& positions, double x);

} // namespace kavetra
