#include "WindowTestSupport.h"

#include <QScrollBar>

namespace kavetra {
namespace {

class RecordViewTest : public test::WindowTest {};

TEST_F(RecordViewTest, ShowRecordFillsEveryBoxByItsChannelsRule) {
    TelemetryRecord& record = append();
    record.channelValues[7] = 90061;  // uptime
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
    EXPECT_EQ(box(0)->text(), "1");
    EXPECT_EQ(box(34)->text(), "34001");
}

TEST_F(RecordViewTest, AHexadecimalOutOfRangeLeavesOnlyItsOwnBox) {
    append().channelValues[15] = 43981;
    append().channelValues[15] = 1e12;
    view().showRecord(1);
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
    EXPECT_EQ(label("Label8")->text(), "5");
    view().showRecord(2);
    EXPECT_EQ(label("Label8")->text(), "-60");
    view().showRecord(3);
    EXPECT_EQ(label("Label4")->text(), "");
    EXPECT_EQ(label("Label5")->text(), "");
    EXPECT_EQ(label("Label8")->text(), "-60"); // kept from the record before
    view().showRecord(4);
    EXPECT_EQ(label("Label5")->text(), "2020-12-17 10:11:12");
    EXPECT_EQ(label("Label8")->text(), "36672");
    view().showRecord(5);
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

TEST_F(RecordViewTest, CounterFollowsTheNavigatorAndKeepsItsPositionWhileTheMaximumGrows) {
    append();
    view().updateAfterBeaconFile();
    EXPECT_EQ(counter(), "#1 / 1");
    for (int n = 2; n <= 57; ++n) {
        append();
        view().updateAfterLiveBeacon();
    }
    EXPECT_EQ(counter(), "#1 / 57");
    EXPECT_EQ(box(0)->text(), "57"); // the view shows the newest record

    view().navigator()->setValue(12);
    EXPECT_EQ(counter(), "#12 / 57");
    EXPECT_EQ(box(0)->text(), "12");

    // A smaller maximum moves the position with it.
    state().store.clearStore();
    appendMany(5);
    view().updateAfterBeaconFile();
    EXPECT_EQ(counter(), "#5 / 5");
    EXPECT_EQ(box(0)->text(), "5");
}

TEST_F(RecordViewTest, BeforeTheFirstLoadTheNavigatorReachesTheScrollBarsDefault) {
    EXPECT_EQ(view().navigatorMaximum(), 32767);
    view().navigator()->setValue(40);
    EXPECT_EQ(counter(), "#40 / 32767");
    EXPECT_EQ(box(0)->text(), "");
}

TEST_F(RecordViewTest, ATextDumpWithoutRecordsSetsTheMaximumToZeroAndShowsNothing) {
    state().currentPath = "dump.txt";
    view().updateAfterTextDumpFile();
    EXPECT_EQ(counter(), "#1 / 0");
    EXPECT_EQ(view().navigatorMaximum(), 0);
}

} // namespace
} // namespace kavetra
