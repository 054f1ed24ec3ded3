/*
 * Checks the history chart's context menu and its two x axes. One axis numbers the record rows
 * from 1; the other reads each record's receive time as seconds since the epoch. The fixture
 * appends six records over two days, shows the window and charts channel 8. pointOf turns a
 * record's axis position into a widget pixel after a replot, so clicks, drags and hover queries
 * land on a chosen record on either axis. The tests also cover receive times that cannot be read,
 * and saving the chart through a substituted file chooser.
 */
#include "support/WindowTestSupport.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace kavetra {
namespace {

// Two passes a day apart, three beacons each, a minute between beacons.
class ChartTimeAxis : public test::WindowTest {
protected:
    ChartTimeAxis() {
        for (const char* day : {"2020-12-18", "2020-12-19"}) {
            for (int minute = 0; minute < 3; ++minute) {
                // Receive times are 10:00:00.500, 10:01:00.500 and 10:02:00.500 on each day.
                // Channel 8 of record n holds 8000 + n.
                append(QStringLiteral("%1 10:0%2:00.500 UTC").arg(day).arg(minute).toStdString());
            }
        }
        window().show();
        // Tells the view the store changed, so the selector click that follows has records to
        // chart.
        view().updateAfterBeaconFile();
        selector(8)->click();
    }
    // Null when the menu has no action of that name; tests assert it before use where it matters.
    QAction* menuAction(const char* name) {
        for (QAction* action : chart().contextMenu()->actions()) {
            if (action->objectName() == QLatin1String(name)) {
                return action;
            }
        }
        return nullptr;
    }
    // The point of the plot where record n stands, half way up.
    QPoint pointOf(int n) {
        // The axes take their place in the widget when the chart is drawn.
        chart().replot();
        const double x = chart().positions().at(static_cast<size_t>(n - 1));
        return QPoint(static_cast<int>(chart().xAxis->coordToPixel(x)),
                      chart().axisRect()->center().y());
    }

    // The first record's receive time. The next records lie 60 s apart, and the second pass starts
    // 86400 s later.
    static constexpr double day1 = 1608285600.5; // 2020-12-18 10:00:00.500 UTC
};

TEST_F(ChartTimeAxis, RowsOrReceiveTimesAndTheRecordOnScreenMarkedInEither) {
    QAction* timeAxis = menuAction("TimeAxis");
    ASSERT_NE(timeAxis, nullptr);
    EXPECT_EQ(timeAxis->text(), "Time axis");
    // On the row axis, record n stands at n, and the marker sits at the row the navigator shows.
    EXPECT_EQ(chart().positions(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    view().moveNavigator(5);
    EXPECT_EQ(chart().markerPosition(), 5.0);

    timeAxis->trigger();
    EXPECT_TRUE(chart().timeAxis());
    EXPECT_EQ(chart().positions(), (std::vector<double>{day1, day1 + 60, day1 + 120, day1 + 86400,
                                                        day1 + 86460, day1 + 86520}));
    // The marker follows record 5 to its receive time: day1 + 86400 + 60.
    EXPECT_EQ(chart().markerPosition(), day1 + 86460);
    // The whole span is shown, the gap between the passes with it.
    EXPECT_LT(chart().xAxis->range().lower, day1);
    EXPECT_GT(chart().xAxis->range().upper, day1 + 86520);
    // New charts and new records keep the axis.
    selector(9)->click();
    EXPECT_TRUE(chart().timeAxis());
    EXPECT_EQ(chart().positions().back(), day1 + 86520);
    view().styleBox()->click();
    EXPECT_EQ(chart().graphCount(), 1);
    // Graph point 3 is record 4, the first of the second pass, so its key is day1 + 86400.
    EXPECT_EQ(chart().graph(0)->data()->at(3)->key, day1 + 86400);

    timeAxis->trigger();
    EXPECT_FALSE(chart().timeAxis());
    // Leaving the time axis puts the marker back on row 5.
    EXPECT_EQ(chart().markerPosition(), 5.0);
}

TEST_F(ChartTimeAxis, AClickShowsTheNearestRecordAndHoveringNamesIt) {
    // Every case runs first on the row axis, then on the time axis.
    for (bool byTime : {false, true}) {
        chart().setTimeAxis(byTime);
        for (int n : {2, 6, 4}) {
            if (byTime) {
                // A day on 650 pixels puts a pass in one pixel: the user zooms in on it.
                const double x = chart().positions().at(static_cast<size_t>(n - 1));
                // ±150 s also takes in the neighbouring records 60 s away, so the click must pick
                // the nearest record, not merely the only one in view.
                chart().xAxis->setRange(x - 150, x + 150);
            }
            std::cerr << "DBG " << byTime << " n=" << n << " x=" << pointOf(n).x()
                      << " rec=" << chart().recordAt(pointOf(n)) << " range "
                      << chart().xAxis->range().lower << ".." << chart().xAxis->range().upper
                      << " rect " << chart().axisRect()->left() << ","
                      << chart().axisRect()->width() << "\n";
            QTest::mouseClick(&chart(), Qt::LeftButton, Qt::NoModifier, pointOf(n));
            // The counter reading "#n / 6" and box 8 showing 8000 + n confirm that the click chose
            // record n.
            EXPECT_EQ(counter(), QStringLiteral("#%1 / 6").arg(n)) << byTime;
            EXPECT_EQ(box(8)->text(), QString::number(8000 + n)) << byTime;
            EXPECT_EQ(chart().currentRecord(), n);
        }
        if (byTime) {
            chart().xAxis->setRange(day1 + 120 - 150, day1 + 120 + 150);
        }
        const QString hover = chart().hoverText(pointOf(3));
        EXPECT_TRUE(hover.startsWith("Record 3, received 2020-12-18 10:02:00.500 UTC"))
            << hover.toStdString();
        EXPECT_TRUE(hover.contains("Battery Voltage: 8003")) << hover.toStdString();
    }
    // A drag pans; it chooses no record.
    view().moveNavigator(1);
    // A press at record 2, a move with the left button held and a release at record 5 make a pan.
    // The counter keeps the record set by moveNavigator(1).
    QTest::mousePress(&chart(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    QMouseEvent move(QEvent::MouseMove, pointOf(5), chart().mapToGlobal(pointOf(5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart(), &move);
    QTest::mouseRelease(&chart(), Qt::LeftButton, Qt::NoModifier, pointOf(5));
    EXPECT_EQ(counter(), "#1 / 6");
    // Outside the plot nothing is named.
    EXPECT_EQ(chart().hoverText(QPoint(-5, -5)), "");
}

TEST_F(ChartTimeAxis, ReceiveTimesThatCannotBeReadLeaveOnlyTheRowAxis) {
    state().store.clearStore();
    // One receive time is empty, the other holds only the zone, so neither can be read as a time.
    append("");
    append(" UTC");
    view().updateAfterBeaconFile();
    // Emitting the signal builds the menu as a right click would, which sets the action's enabled
    // state. The menu is hidden again afterwards.
    emit chart().customContextMenuRequested(QPoint(10, 10));
    EXPECT_FALSE(menuAction("TimeAxis")->isEnabled());
    chart().contextMenu()->hide();
    chart().setTimeAxis(true);
    // Forcing the time axis anyway keeps the row positions.
    EXPECT_EQ(chart().positions(), (std::vector<double>{1, 2}));
}

TEST_F(ChartTimeAxis, TheChartIsSavedAsPngOrPdf) {
    QTemporaryDir folder;
    QString asked;
    // The PNG answer has no suffix, yet chart.png is expected, so the chart adds the suffix the
    // filter names.
    chart().setSaveChooser([&](const QString& filter) {
        asked = filter;
        return folder.filePath(filter.contains("PNG") ? "chart" : "chart.pdf");
    });
    menuAction("SaveChartPng")->trigger();
    EXPECT_EQ(asked, "PNG pictures (*.png)");
    menuAction("SaveChartPdf")->trigger();
    for (const auto& [name, magic] : {std::pair{"chart.png", QByteArray("\x89PNG")},
                                      std::pair{"chart.pdf", QByteArray("%PDF")}}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // The first four bytes are each format's signature.
        EXPECT_EQ(file.read(4), magic) << name;
    }
}

} // namespace
} // namespace kavetra
