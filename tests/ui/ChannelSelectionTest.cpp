/*
 * Drives a real main window to check how a selector click moves the yellow highlight, checks or
 * clears the other selectors, and sets what the history chart draws. A Shift press sent to the
 * record view counts until the next selection. Pressing Shift and then clicking a Bdot channel
 * charts all three Bdot series together. On any other channel, Shift moves only the highlight. The
 * style box switches the chart between bars and lines without changing which series it holds.
 */
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QKeyEvent>

namespace kavetra {
namespace {

class ChannelSelection : public test::WindowTest {
protected:
    // No release follows. Per these tests, the press counts until the next selection, so each
    // Shift click needs its own press before it.
    void pressShift() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(&view(), &press);
    }
    // Pale yellow marks the selected channel's box and white every other box. Checking all of them
    // proves the highlight left the previous box.
    void highlightIsOn(int channel) {
        for (int other = 0; other < channelCount; ++other) {
            const QColor expected =
                other == channel ? QColor(255, 255, 192) : QColor(255, 255, 255);
            EXPECT_EQ(box(other)->palette().color(QPalette::Base), expected) << other;
        }
    }
};

TEST_F(ChannelSelection, AClickMovesTheHighlightAndUnchecksEveryOtherSelector) {
    appendMany(3);
    selector(8)->click();
    highlightIsOn(8);
    EXPECT_EQ(state().selectedChannel, 8);
    for (int channel = 0; channel < channelCount; ++channel) {
        EXPECT_EQ(selector(channel)->isChecked(), channel == 8) << channel;
    }
    EXPECT_EQ(frameCaption(), "Battery Voltage (mV)");
    // Three records appended, one channel chosen: a single series.
    EXPECT_EQ(chart().seriesCount(), 1);

    // Called by a loader: the chosen selector itself is left as it was.
    view().selectChannel(3);
    highlightIsOn(3);
    for (int channel = 0; channel < channelCount; ++channel) {
        EXPECT_FALSE(selector(channel)->isChecked()) << channel;
    }
}

TEST_F(ChannelSelection, ShiftPressedSinceTheLastSelectionChartsTheThreeBdotChannels) {
    appendMany(3);
    pressShift();
    selector(18)->click();
    // With the three Bdot series shown, the caption names Bdot X, although channel 18 itself is
    // Bdot Y.
    EXPECT_EQ(frameCaption(), "Bdot X");
    ASSERT_EQ(chart().seriesCount(), 3);
    EXPECT_EQ(chart().legendText(0), "Bdot X");
    EXPECT_EQ(chart().legendText(2), "Bdot Z");
    highlightIsOn(18);

    // Shift still held since before: the same click charts channel 18 alone.
    selector(18)->click();
    EXPECT_EQ(frameCaption(), "Bdot Y");
    EXPECT_EQ(chart().seriesCount(), 1);
}

TEST_F(ChannelSelection, ShiftClickOnAnotherChannelMovesTheHighlightButNotTheChart) {
    appendMany(3);
    selector(8)->click();
    pressShift();
    selector(5)->click();
    highlightIsOn(5);
    EXPECT_EQ(frameCaption(), "Battery Voltage (mV)");
    EXPECT_EQ(chart().legendText(0), "Battery Voltage");
}

// With no records appended, the click still moves the highlight, but nothing is charted and the
// caption stays blank.
TEST_F(ChannelSelection, APlainClickOnAnEmptyStoreLeavesTheChart) {
    selector(8)->click();
    EXPECT_EQ(frameCaption(), "");
    EXPECT_EQ(chart().seriesCount(), 0);
    highlightIsOn(8);
}

TEST_F(ChannelSelection, TheStyleBoxRedrawsTheSelectedChannelAsLinesOrBars) {
    appendMany(3);
    selector(8)->click();
    // A fresh chart starts as bars.
    EXPECT_EQ(chart().chartType(), ChartType::Bars);
    view().styleBox()->click();
    EXPECT_EQ(chart().chartType(), ChartType::Lines);
    EXPECT_EQ(frameCaption(), "Battery Voltage (mV)");
    EXPECT_EQ(chart().graphCount(), 1);
    view().styleBox()->click();
    EXPECT_EQ(chart().chartType(), ChartType::Bars);
    // Back in bars, no graph is left beside the one bar plottable, so the line drawing is replaced
    // rather than kept.
    EXPECT_EQ(chart().graphCount(), 0);
    EXPECT_EQ(chart().plottableCount(), 1);
}

TEST_F(ChannelSelection, TheStyleBoxAfterBdotKeepsTheThreeSeriesAsTheyWere) {
    appendMany(3);
    pressShift();
    selector(17)->click();
    selector(19)->click(); // selects channel 19 without Shift: one series
    pressShift();
    // A new press is needed here, because the plain click on 19 used up the earlier one.
    selector(19)->click();
    ASSERT_EQ(chart().seriesCount(), 3);
    view().styleBox()->click();
    EXPECT_EQ(chart().chartType(), ChartType::Lines);
    EXPECT_EQ(frameCaption(), "Bdot Z");
    ASSERT_EQ(chart().seriesCount(), 3);
    // Switching bars and lines changes how the series are drawn, not which are drawn: no
    // channel twice, none lost.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(chart().legendText(k), QStringLiteral("Bdot %1").arg(QChar('X' + k)));
        // Record 1 of channel c holds 1000 c + 1, so series k starting at 17001 + 1000 k proves it
        // is channel 17 + k.
        EXPECT_EQ(chart().seriesValues(k)[0], 1000 * (17 + k) + 1);
    }
    EXPECT_EQ(chart().graphCount(), 3);
    view().styleBox()->click();
    EXPECT_EQ(chart().chartType(), ChartType::Bars);
    EXPECT_EQ(chart().plottableCount(), 3);
    EXPECT_EQ(chart().legendText(0), "Bdot X");
}

} // namespace
} // namespace kavetra
