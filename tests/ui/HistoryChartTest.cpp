/*
 * Checks how HistoryChart turns a ChartPlan into QCustomPlot plottables. The cases cover bars or
 * line graphs with one point per row, the x range, row-label ticks at fixed or automatic spacing,
 * colours and legends, replacing only the current series, and showing all rows again. planOf
 * builds the plans, and each test applies one or two to a 697 × 257 chart.
 */
#include "ui/HistoryChart.h"

#include <gtest/gtest.h>

#include <string>

namespace kavetra {
namespace {

// Series k, counted from 0, holds r·(k+1) at row r, so series 2 at row 5 holds 10. Rows are
// labelled "row r".
ChartPlan planOf(int rows, int series, std::optional<ChartType> type, int every) {
    ChartPlan plan;
    plan.caption = "caption";
    plan.type = type;
    plan.rowCount = rows;
    plan.labelEvery = every;
    for (int k = 0; k < series; ++k) {
        ChartSeries one;
        one.channel = k;
        one.legend = "series " + std::to_string(k + 1);
        for (int r = 1; r <= rows; ++r) {
            one.values.push_back(r * (k + 1));
        }
        plan.series.push_back(std::move(one));
    }
    for (int r = 1; r <= rows; ++r) {
        plan.rowLabels.push_back("row " + std::to_string(r));
    }
    return plan;
}

class HistoryChartTest : public ::testing::Test {
protected:
    // A fixed size gives the tick layout a definite width.
    HistoryChartTest() { m_chart.resize(697, 257); }

    QStringList tickLabels() {
        // Replotted first so the tick labels reflect the plan just applied.
        m_chart.replot();
        return m_chart.xAxis->tickVectorLabels().toList();
    }

    HistoryChart m_chart;
};

TEST_F(HistoryChartTest, BarsOrLinesWithOneDataPointPerRow) {
    m_chart.apply(planOf(10000, 1, ChartType::Bars, 200));
    ASSERT_EQ(m_chart.plottableCount(), 1);
    auto* bars = qobject_cast<QCPBars*>(m_chart.plottable(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->data()->size(), 10000);
    EXPECT_EQ(bars->name(), "series 1");
    EXPECT_EQ(m_chart.graphCount(), 0);

    m_chart.apply(planOf(10000, 1, ChartType::Lines, 200));
    ASSERT_EQ(m_chart.graphCount(), 1);
    EXPECT_EQ(m_chart.graph(0)->data()->size(), 10000);
    EXPECT_EQ(m_chart.graph(0)->pen().width(), 1);
    // The x range reaches half a row past each end: 0.5 to 10000.5.
    EXPECT_EQ(m_chart.xAxis->range().lower, 0.5);
    EXPECT_EQ(m_chart.xAxis->range().upper, 10000.5);
}

TEST_F(HistoryChartTest, AFixedSpacingLabelsEveryNthRowFromTheFirst) {
    m_chart.apply(planOf(10000, 1, ChartType::Lines, 200));
    const QStringList labels = tickLabels();
    // Labels every 200 rows from row 1 up to row 9801: (9801 − 1) / 200 + 1 = 50.
    ASSERT_EQ(labels.size(), 50);
    EXPECT_EQ(labels.front(), "row 1");
    EXPECT_EQ(labels.at(1), "row 201");
    EXPECT_EQ(labels.back(), "row 9801");
    EXPECT_EQ(m_chart.labelEvery(), 200);
}

TEST_F(HistoryChartTest, AutomaticSpacingLabelsWholeRowsOnly) {
    m_chart.apply(planOf(7, 1, ChartType::Bars, 0));
    const QStringList labels = tickLabels();
    EXPECT_GE(labels.size(), 2);
    for (const QString& label : labels) {
        EXPECT_TRUE(label.startsWith("row ")) << label.toStdString();
    }
}

TEST_F(HistoryChartTest, ThreeSeriesWithTheirColoursAndLegends) {
    ChartPlan plan = planOf(40, 3, std::nullopt, 0);
    plan.series[0].colour = Rgb{70, 130, 180};
    plan.series[1].colour = Rgb{34, 139, 34};
    plan.series[2].colour = Rgb{176, 48, 96};
    m_chart.apply(plan);
    ASSERT_EQ(m_chart.plottableCount(), 3);
    EXPECT_EQ(m_chart.chartType(), ChartType::Bars); // kept from before: bars at the start
    EXPECT_EQ(qobject_cast<QCPBars*>(m_chart.plottable(1))->brush().color(), QColor(34, 139, 34));
    EXPECT_EQ(m_chart.legend->itemCount(), 3);
    EXPECT_EQ(m_chart.plottable(2)->name(), "series 3");
}

TEST_F(HistoryChartTest, AWrittenSeriesReplacesTheCurrentOneOnly) {
    m_chart.apply(planOf(5, 3, ChartType::Bars, 0));
    ChartPlan toggle = planOf(5, 1, ChartType::Lines, 0);
    // replacesSeries false: only the current series takes the new legend and values, while all
    // three series take the new Lines type.
    toggle.replacesSeries = false;
    toggle.series[0].legend = "Boot Count";
    m_chart.apply(toggle);
    ASSERT_EQ(m_chart.graphCount(), 3);
    EXPECT_EQ(m_chart.graph(0)->name(), "Boot Count");
    EXPECT_EQ(m_chart.graph(1)->name(), "series 2");
    // at(4) is row 5 of series 2: 5 × 2 = 10, kept from the first plan.
    EXPECT_EQ(m_chart.graph(1)->data()->at(4)->value, 10);
}

TEST_F(HistoryChartTest, DoubleClickShowsAllRowsAgain) {
    m_chart.apply(planOf(100, 1, ChartType::Lines, 0));
    m_chart.xAxis->setRange(10, 20);
    m_chart.showAllRows();
    // Back to the full range, 0.5 to 100.5, after zooming to 10–20.
    EXPECT_EQ(m_chart.xAxis->range().upper, 100.5);
}

} // namespace
} // namespace kavetra
