/*
 * Tests the chart plans built from a record store and the current view texts: chartChannelPlan for
 * one channel, chartBdotPlan for three coloured series and toggleChartStylePlan for switching bars
 * and lines, plus receiveTimePositions and nearestRecord for the time axis and clicks. A plan
 * carries caption, type, series, row labels, label spacing and row times; an empty store gives
 * chartChannelPlan no plan at all.
 */
#include "core/view/ChartPlan.h"

#include <gtest/gtest.h>

#include <string>

namespace kavetra {
namespace {

// A store of `count` records: channel i of record n holds 1000 i + n, the receive time counts
// seconds from 2020-12-18 10:00:00 and the satellite clock is set.
void fill(RecordStore& store, int count) {
    // Clearing first makes each call replace the earlier load, as tests refill with different
    // sizes.
    store.clearStore();
    for (int n = 1; n <= count; ++n) {
        TelemetryRecord* record = store.appendRecord();
        ASSERT_NE(record, nullptr);
        for (int i = 0; i < channelCount; ++i) {
            // Values encode channel and record, so channel 8 of record 3 holds 8003.
            record->channelValues[static_cast<size_t>(i)] = 1000.0 * i + n;
        }
        // Record n is n - 1 seconds after 10:00:00, split into hours, minutes and seconds; 200
        // records reach 10:03:19.
        const int second = n - 1;
        char time[32];
        std::snprintf(time, sizeof time, "2020-12-18 %02d:%02d:%02d.123 UTC", 10 + second / 3600,
                      second / 60 % 60, second % 60);
        record->rxTimeText = time;
        record->rtcText = "2020-12-18 09:59:59";
    }
}

class ChartPlanTest : public ::testing::Test {
protected:
    RecordStore m_store;
    // Starts from the initial captions and units; tests may overwrite them before building a plan.
    RecordViewTexts m_view = RecordViewTexts::initial();
};

struct SpacingCase {
    int rows;
    int every; // 0: automatic
};

TEST_F(ChartPlanTest, ChartChannelSpacesLabelsAboveAHundredRows) {
    for (const SpacingCase c :
         {SpacingCase{1, 0}, {100, 0}, {101, 2}, {125, 2}, {175, 4}, {10000, 200}}) {
        fill(m_store, c.rows);
        const auto plan = chartChannelPlan(m_store, 8, m_view, true);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->labelEvery, c.every) << c.rows << " rows";
        EXPECT_EQ(plan->rowCount, c.rows);
        EXPECT_EQ(plan->rowLabels.size(), static_cast<size_t>(c.rows));
    }
}

TEST_F(ChartPlanTest, BdotAndToggleSpaceLabelsAboveFortyRows) {
    // For these plans spacing starts past 40 rows, with 41 rows giving 1.
    for (const SpacingCase c : {SpacingCase{40, 0}, {41, 1}, {60, 2}, {100, 2}, {140, 4}}) {
        fill(m_store, c.rows);
        EXPECT_EQ(chartBdotPlan(m_store, 17, 18, 19, m_view).labelEvery, c.every) << c.rows;
        EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, true).labelEvery, c.every) << c.rows;
    }
}

TEST_F(ChartPlanTest, ChartChannelOneSeriesOfTheChannelLabelledByTimeOfDay) {
    fill(m_store, 3);
    // The last argument chooses bars when true and lines when false; the caption adds the unit in
    // parentheses while the legend does not, and a single series gets no colour.
    const auto plan = chartChannelPlan(m_store, 8, m_view, false);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->caption, "Battery Voltage (mV)");
    EXPECT_EQ(plan->type, ChartType::Lines);
    EXPECT_TRUE(plan->replacesSeries);
    ASSERT_EQ(plan->series.size(), 1u);
    EXPECT_EQ(plan->series[0].legend, "Battery Voltage");
    EXPECT_EQ(plan->series[0].values, (std::vector<double>{8001, 8002, 8003}));
    EXPECT_FALSE(plan->series[0].colour);
    EXPECT_EQ(plan->rowLabels, (std::vector<std::string>{"10:00:00", "10:00:01", "10:00:02"}));
    EXPECT_EQ(chartChannelPlan(m_store, 0, m_view, true)->caption, "Boot Count");
    EXPECT_EQ(chartChannelPlan(m_store, 0, m_view, true)->type, ChartType::Bars);
}

TEST_F(ChartPlanTest, CaptionsAndLegendsComeFromTheViewAsItStands) {
    fill(m_store, 2);
    // With the unit emptied, the caption is the bare text with no empty parentheses.
    m_view.captions[12] = "Temp";
    m_view.units[12] = "";
    EXPECT_EQ(chartChannelPlan(m_store, 12, m_view, true)->caption, "Temp");
    EXPECT_EQ(chartChannelPlan(m_store, 12, m_view, true)->series[0].legend, "Temp");
}

TEST_F(ChartPlanTest, AnEmptyStoreLeavesTheChannelChartAsItWas) {
    EXPECT_FALSE(chartChannelPlan(m_store, 8, m_view, true));
    const ChartPlan bdot = chartBdotPlan(m_store, 17, 18, 19, m_view);
    // chartBdotPlan still returns a plan for an empty store, one with no rows.
    EXPECT_EQ(bdot.rowCount, 0);
    EXPECT_TRUE(bdot.rowLabels.empty());
}

TEST_F(ChartPlanTest, BdotThreeColouredSeriesKeepingTheChartType) {
    fill(m_store, 2);
    const ChartPlan plan = chartBdotPlan(m_store, 17, 18, 19, m_view);
    EXPECT_EQ(plan.caption, "Bdot X");
    // An unset type leaves the chart's current type; each axis has a fixed colour, and record 2 of
    // channel 17 + k holds 1000 × (17 + k) + 2.
    EXPECT_FALSE(plan.type);
    ASSERT_EQ(plan.series.size(), 3u);
    const char* legends[] = {"Bdot X", "Bdot Y", "Bdot Z"};
    const Rgb colours[] = {{70, 130, 180}, {34, 139, 34}, {176, 48, 96}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(plan.series[k].legend, legends[k]);
        EXPECT_EQ(plan.series[k].colour, colours[k]);
        EXPECT_EQ(plan.series[k].values[1], 1000.0 * (17 + static_cast<int>(k)) + 2);
    }
    EXPECT_EQ(plan.rowLabels[1], "10:00:01");
}

TEST_F(ChartPlanTest, ToggleDrawsTheChannelAloneWithItsOwnLegend) {
    fill(m_store, 3);
    // A single series shown before (whatever its channel) gives way to the channel.
    for (const std::vector<int>& shown : {std::vector<int>{}, std::vector<int>{8}}) {
        const ChartPlan plan = toggleChartStylePlan(m_store, 0, m_view, true, shown);
        EXPECT_EQ(plan.caption, "Boot Count");
        EXPECT_EQ(plan.type, ChartType::Bars);
        EXPECT_TRUE(plan.replacesSeries);
        ASSERT_EQ(plan.series.size(), 1u);
        EXPECT_EQ(plan.series[0].legend, "Boot Count");
        EXPECT_EQ(plan.series[0].values, (std::vector<double>{1, 2, 3}));
    }
    EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, false).type, ChartType::Lines);
}

TEST_F(ChartPlanTest, ToggleKeepsSeveralSeriesShownEachReadAfreshFromTheStore) {
    fill(m_store, 2);
    // The caption follows the toggled channel, 19, while all three shown series are rebuilt from
    // the store with their Bdot colours.
    const ChartPlan plan = toggleChartStylePlan(m_store, 19, m_view, false, {17, 18, 19});
    EXPECT_EQ(plan.caption, "Bdot Z");
    EXPECT_TRUE(plan.replacesSeries);
    ASSERT_EQ(plan.series.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const int channel = 17 + static_cast<int>(k);
        EXPECT_EQ(plan.series[k].channel, channel);
        EXPECT_EQ(plan.series[k].legend, std::string("Bdot ") + static_cast<char>('X' + k));
        EXPECT_EQ(plan.series[k].colour, bdotColours[k]);
        EXPECT_EQ(plan.series[k].values,
                  (std::vector<double>{1000.0 * channel + 1, 1000.0 * channel + 2}));
    }
}

TEST_F(ChartPlanTest, TimePositionsAreReceiveSecondsAndUnreadableTimesBorrowANeighbours) {
    struct Case {
        std::vector<std::string> times;
        std::vector<double> positions;
    };
    // 2020-12-18 10:00:00 UTC
    const double t0 = 1608285600;
    const Case cases[] = {
        {{"2020-12-18 10:00:00.000 UTC", "2020-12-18 10:00:01.250 UTC",
          "2020-12-19 10:00:00.000 UTC"},
         {t0, t0 + 1.25, t0 + 86400}},
        // A text dump's empty time and a SatNOGS blank line stand with the record before,
        // those at the start with the first readable one.
        {{"", "2020-12-18 10:00:00.500 UTC", " UTC", "2020-12-18 10:00:02 UTC"},
         {t0 + 0.5, t0 + 0.5, t0 + 0.5, t0 + 2}},
        {{"", " UTC"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        m_store.clearStore();
        for (const std::string& time : c.times) {
            TelemetryRecord* record = m_store.appendRecord();
            ASSERT_NE(record, nullptr);
            record->rxTimeText = time;
        }
        // A load with no readable time at all gives an empty vector, as an empty store does.
        EXPECT_EQ(receiveTimePositions(m_store), c.positions) << c.times.size();
    }
    fill(m_store, 3);
    // The channel plan's row times are exactly these positions.
    EXPECT_EQ(chartChannelPlan(m_store, 0, m_view, true)->rowTimes, receiveTimePositions(m_store));
    EXPECT_EQ(chartBdotPlan(m_store, 17, 18, 19, m_view).rowTimes.size(), 3u);
    EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, true).rowTimes.size(), 3u);
}

TEST_F(ChartPlanTest, AClickChoosesTheRecordNearestToItsPosition) {
    struct Case {
        double x;
        int record;
    };
    // Two passes a day apart; the third record repeats the second's time.
    const std::vector<double> positions = {100, 160, 160, 86500, 86530};
    // Ties go to the earlier record: 130, midway between 100 and 160, picks record 1, the repeated
    // 160 picks record 2, and 86515 picks 4; the gap's midpoint is 43330, so 43400 lands on record
    // 4.
    const Case cases[] = {{-1e9, 1},  {100, 1},   {129.9, 1}, {130, 1},   {130.1, 2}, {160, 2},
                          {43000, 2}, {43400, 4}, {86515, 4}, {86516, 5}, {1e12, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(nearestRecord(positions, c.x), c.record) << c.x;
    }
    // Rows: the row number, rounded.
    EXPECT_EQ(nearestRecord({1, 2, 3}, 2.4), 2);
    EXPECT_EQ(nearestRecord({1, 2, 3}, 2.6), 3);
    // No positions gives record 0.
    EXPECT_EQ(nearestRecord({}, 5), 0);
}

TEST_F(ChartPlanTest, ToggleLabelsByTimeUpToTwoHundredRowsThenByDate) {
    // 200 rows are labelled by time of day, 201 by date.
    fill(m_store, 200);
    EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, true).rowLabels[0], "10:00:00");
    fill(m_store, 201);
    EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, true).rowLabels[0], "2020-12-18");
}

TEST_F(ChartPlanTest, RowsWithoutSatelliteClockAreLabelledByNumberShortTimesByWhatTheyHave) {
    // Text dump records have no receive time; a SatNOGS blank line has " UTC".
    for (const char* rx : {"", " UTC", "2020-12-18 10:0"}) {
        TelemetryRecord* record = m_store.appendRecord();
        ASSERT_NE(record, nullptr);
        record->rxTimeText = rx;
    }
    // These records have no satellite clock, so the toggle numbers rows from 1, while the channel
    // plan keeps the part after the date, "10:0", and leaves blanks for the unreadable times.
    EXPECT_EQ(toggleChartStylePlan(m_store, 0, m_view, true).rowLabels,
              (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(chartChannelPlan(m_store, 0, m_view, true)->rowLabels,
              (std::vector<std::string>{"", "", "10:0"}));
}

} // namespace
} // namespace kavetra
