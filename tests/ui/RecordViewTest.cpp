/*
 * Checks how the window's record view fills value boxes, clock labels and lamps for a record
 * number, and how its navigator, counter and chart follow live beacons, file loads and store
 * changes. WindowTest supplies the view, the state with its store, and helpers that append records
 * and read controls. liveBeacons pairs each append with updateAfterLiveBeacon and then waits for
 * liveShown, the order a live feed uses.
 */
#include "support/WindowTestSupport.h"

#include <QScrollBar>
#include <QTest>

namespace kavetra {
namespace {

class RecordViewTest : public test::WindowTest {
protected:
    // Live beacons one at a time, each shown before the next comes.
    void liveBeacons(int count) {
        for (int n = 0; n < count; ++n) {
            append();
            view().updateAfterLiveBeacon();
            // An ASSERT in a void helper returns only from the helper, so the test goes on after a
            // failed show.
            ASSERT_TRUE(liveShown());
        }
    }
};

TEST_F(RecordViewTest, ShowRecordFillsEveryBoxByItsChannelsRule) {
    TelemetryRecord& record = append();
    // 90061 s = 86400 + 3600 + 60 + 1, so one day, one hour, one minute and one second.
    record.channelValues[7] = 90061;  // uptime
    // 43981 is 0xABCD, shown in hexadecimal.
    record.channelValues[15] = 43981; // hexadecimal
    record.channelValues[3] = -95;
    record.channelValues[8] = 7.5;   // number text with the decimal separator
    record.channelValues[21] = 1240; // the box that is never seen
    view().setDecimalSeparator(",");
    view().showRecord(1);
    EXPECT_EQ(box(7)->text(), "1d 01:01:01");
    EXPECT_EQ(box(15)->text(), "ABCD");
    EXPECT_EQ(box(3)->text(), "-95");
    EXPECT_EQ(box(8)->text(), "7,5");
    EXPECT_EQ(box(21)->text(), "1240");
    // Box 0 shows the record number.
    EXPECT_EQ(box(0)->text(), "1");
    EXPECT_EQ(box(34)->text(), "34001");
}

TEST_F(RecordViewTest, AHexadecimalOutOfRangeLeavesOnlyItsOwnBox) {
    append().channelValues[15] = 43981;
    append().channelValues[15] = 1e12;
    view().showRecord(1);
    // The 1e12 of record 2 is out of range, so box 15 keeps ABCD while box 0 moves on to 2.
    view().showRecord(2);
    EXPECT_EQ(box(15)->text(), "ABCD");
    EXPECT_EQ(box(0)->text(), "2");
}

TEST_F(RecordViewTest, ClockLabelsAndTheirDifference) {
    append("2020-12-18 10:00:05.678 UTC", "2020-12-18 10:00:00");
    append("2020-12-18 10:00:00.000 UTC", "2020-12-18 10:01:00");
    append("", "");                                    // a text dump record: no clock
    append("2020-12-17 10:11:12 UTC", "2020-12-17");   // SatNOGS time, RTC at midnight
    append("2020-12-18 10:00", "2020-12-18 10:00:00"); // shorter than 19 characters

    view().showRecord(1);
    EXPECT_EQ(label("Label4")->text(), "2020-12-18 10:00:00");
    EXPECT_EQ(label("Label5")->text(), "2020-12-18 10:00:05");
    // Label8 is Label5 minus Label4 in seconds: 10:00:05 − 10:00:00 = 5; for record 2, 10:00:00 −
    // 10:01:00 = −60.
    EXPECT_EQ(label("Label8")->text(), "5");
    view().showRecord(2);
    EXPECT_EQ(label("Label8")->text(), "-60");
    view().showRecord(3);
    EXPECT_EQ(label("Label4")->text(), "");
    EXPECT_EQ(label("Label5")->text(), "");
    EXPECT_EQ(label("Label8")->text(), "-60"); // kept from the record before
    view().showRecord(4);
    EXPECT_EQ(label("Label5")->text(), "2020-12-17 10:11:12");
    // The date-only RTC counts as midnight: 10 × 3600 + 11 × 60 + 12 = 36672.
    EXPECT_EQ(label("Label8")->text(), "36672");
    view().showRecord(5);
    // The short text is shown as it is and the difference is not recomputed.
    EXPECT_EQ(label("Label5")->text(), "2020-12-18 10:00");
    EXPECT_EQ(label("Label8")->text(), "36672");
}

TEST_F(RecordViewTest, LampsFollowTheFlagsUnlessATextDumpIsOpen) {
    append("", "", "00110101");
    state().currentPath = "/logs/2020-12-18_kavetra.kss";
    view().showRecord(1);
    const QColor green(0, 255, 0);
    const QColor red(255, 0, 0);
    const QColor grey(192, 192, 192);
    const QColor expected[] = {green, red, green, red, green, green};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(lamp(k), expected[k - 1]) << "Shape" << k;
    }
    state().currentPath = "/dumps/dump.txt";
    view().showRecord(1);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(lamp(k), grey) << "Shape" << k;
    }
    // The dump path is matched case-sensitively, so the upper-case name shows the flags again.
    state().currentPath = "/DUMPS/DUMP.TXT";
    view().showRecord(1);
    EXPECT_EQ(lamp(1), green);
    EXPECT_EQ(lamp(2), red);

    // resetView greys the subsystem lamps only, and leaves the boxes as they are.
    view().setConnectionLampColour(green);
    view().resetView();
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(lamp(k), grey);
    }
    EXPECT_EQ(control<Lamp>("Shape10")->colour(), green);
    EXPECT_EQ(box(0)->text(), "1");
}

TEST_F(RecordViewTest, PositionsOutsideTheStoreShowNothingAndChangeNothing) {
    appendMany(3);
    view().showRecord(2);
    state().store.clearStore();
    append();
    // Numbers 2 and 3 still hold records of the earlier load.
    for (int n : {0, 2, 3, 10001, 32767}) {
        view().showRecord(n);
        EXPECT_EQ(box(0)->text(), "2") << n;
    }
}

TEST_F(RecordViewTest, OnTheNewestRecordLiveBeaconsAreFollowed) {
    // An empty store counts as standing on the newest.
    liveBeacons(1);
    EXPECT_EQ(counter(), "#1 / 1");
    liveBeacons(56);
    EXPECT_EQ(counter(), "#57 / 57");
    EXPECT_EQ(view().navigatorPosition(), 57);
    EXPECT_EQ(box(0)->text(), "57");
    EXPECT_EQ(chart().rowCount(), 57);
    EXPECT_EQ(chart().currentRecord(), 57);
}

TEST_F(RecordViewTest, SteppedBackTheRecordStaysAndEndFollowsAgain) {
    appendMany(5);
    view().updateAfterBeaconFile();
    view().moveNavigator(3);
    liveBeacons(2);
    // Stepped back to 3, the view stays there while the count grows to 7.
    EXPECT_EQ(counter(), "#3 / 7");
    EXPECT_EQ(box(0)->text(), "3");
    EXPECT_EQ(chart().rowCount(), 7);
    EXPECT_EQ(chart().currentRecord(), 3);
    EXPECT_TRUE(eventually([this] { return view().statusText().startsWith("Beacon received"); }));
    EXPECT_EQ(view().statusText(), "Beacon received as record 7; End shows it");

    view().navigator()->setFocus();
    QTest::keyClick(view().navigator(), Qt::Key_End);
    EXPECT_EQ(counter(), "#7 / 7");
    liveBeacons(1);
    EXPECT_EQ(counter(), "#8 / 8");
    EXPECT_EQ(box(0)->text(), "8");
}

TEST_F(RecordViewTest, ABurstIsShownOnceItHasArrived) {
    append();
    view().updateAfterBeaconFile();
    // A burst in one read: every beacon is stored and announced before the view catches up.
    for (int n = 0; n < 500; ++n) {
        append();
        view().updateAfterLiveBeacon();
    }
    // The 500 appends alone move nothing; the view catches up only when liveShown lets it run.
    EXPECT_EQ(counter(), "#1 / 1"); // not yet: the read is still being handled
    ASSERT_TRUE(liveShown());
    EXPECT_EQ(counter(), "#501 / 501");
    EXPECT_EQ(box(0)->text(), "501");
    EXPECT_EQ(chart().rowCount(), 501);
}

TEST_F(RecordViewTest, ASmallerLoadMovesThePositionWithinIt) {
    appendMany(20);
    view().updateAfterBeaconFile();
    view().moveNavigator(12);
    EXPECT_EQ(counter(), "#12 / 20");
    state().store.clearStore();
    appendMany(5);
    view().updateAfterBeaconFile();
    // Position 12 is beyond the new load of 5, so the view moves to its last record.
    EXPECT_EQ(counter(), "#5 / 5");
    EXPECT_EQ(box(0)->text(), "5");
}

TEST_F(RecordViewTest, AnEmptyStoreNamesNoRecord) {
    // Before the first load, and after a text dump without records.
    EXPECT_EQ(view().navigatorMaximum(), 0);
    // With a maximum of 0, setting 40 names no record.
    view().navigator()->setValue(40);
    EXPECT_EQ(counter(), "");
    EXPECT_EQ(box(0)->text(), "");
    state().currentPath = "dump.txt";
    view().updateAfterTextDumpFile();
    EXPECT_EQ(counter(), "");
    EXPECT_EQ(view().navigatorMaximum(), 0);
    EXPECT_EQ(chart().rowCount(), 0);
    EXPECT_EQ(chart().hint(), "Open a file (Ctrl+O) or tick TCP client");
}

} // namespace
} // namespace kavetra
