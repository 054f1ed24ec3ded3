/*
 * Tests the window's live feed against a local test server. The fixture points the configuration
 * at the server's port and at a temporary log folder, and it collects message texts instead of
 * showing them. tick connects through the TCP switch. Each test then checks the status label, the
 * lamp, the record store, the chart and the log file. tick relies on the constructor having
 * applied the configuration first, because the switch connects to the port given there.
 */
#include "support/LiveFeedRig.h"
#include "support/WindowTestSupport.h"

#include "core/config/ConfigFile.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <QPushButton>
#include <QScrollBar>

namespace kavetra {
namespace {

// The feed as the window binds it: the switch, the status label and lamp, the view.
class WindowLiveFeed : public test::WindowTest {
protected:
    WindowLiveFeed() {
        // Messages are collected into m_messages instead of a dialog, so nothing blocks the test
        // and a test can assert that none were raised.
        window().setMessenger([this](QMessageBox::Icon, const QString&, const QString& text) {
            m_messages.append(text);
        });
        // The lines end in CRLF, and LOG_PATH is this fixture's own temporary folder, so each test
        // writes and counts only its own log.
        const std::string ini =
            "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + std::to_string(m_server.port()) +
            "\r\nLOG_PATH=" + m_logs.path().toStdString() + "\r\n";
        window().applyConfiguration(parseConfiguration(ini, "conf.ini"), "/opt/kavetra");
    }

    // Connects in three steps: click the switch, wait until the server accepts, then wait until
    // Label2 reads "Connected".
    void tick() {
        view().tcpSwitch()->click();
        ASSERT_NE(m_server.accept(), nullptr);
        ASSERT_TRUE(test::waitFor([this] { return label("Label2")->text() == "Connected"; }));
    }

    test::TestServer m_server;
    QTemporaryDir m_logs;
    QStringList m_messages;
};

TEST_F(WindowLiveFeed, StartsWithTheServerTextThenFollowsTheConnection) {
    EXPECT_EQ(label("Label2")->text(), QStringLiteral("[127.0.0.1:%1]").arg(m_server.port()));
    tick();
    EXPECT_EQ(control<Lamp>("Shape10")->colour(), QColor(0, 255, 0));
    // A second click on the switch closes the connection, so the label reads "Closed" and the lamp
    // turns grey.
    view().tcpSwitch()->click();
    EXPECT_EQ(label("Label2")->text(), "Closed");
    EXPECT_EQ(control<Lamp>("Shape10")->colour(), QColor(192, 192, 192));
}

TEST_F(WindowLiveFeed, ABeaconIsShownChartedAndLogged) {
    appendMany(2); // a file load before: live records go behind it
    view().updateAfterBeaconFile();
    view().moveNavigator(2); // on the newest record: the view follows
    selector(8)->click();
    tick();
    const std::string frame = synthetic::beaconFrame(synthetic::payload(1));
    ASSERT_TRUE(m_server.send(frame));
    // The two loaded records plus the live one make 3, with the live record appended after them.
    ASSERT_TRUE(test::waitFor([this] { return state().store.recordCount() == 3; }));
    ASSERT_TRUE(liveShown());
    EXPECT_EQ(counter(), "#3 / 3");
    EXPECT_EQ(box(1)->text(), "1201"); // the newest record is shown
    EXPECT_EQ(chart().rowCount(), 3);  // and charted
    EXPECT_EQ(frameCaption(), "Battery Voltage (mV)");
    EXPECT_EQ(state().store.recordAt(3).rxTimeText.size(), 27u);
    EXPECT_TRUE(view().statusText().startsWith("95 bytes has been added to " + m_logs.path()))
        << view().statusText().toStdString();
    EXPECT_TRUE(m_messages.isEmpty());
    const QStringList logs = QDir(m_logs.path()).entryList({"*_kavetra.kss"});
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(test::fileBytes(m_logs.filePath(logs[0])).size(), 125u);
}

TEST_F(WindowLiveFeed, ABurstInOneWriteIsShownWhole) {
    appendMany(3);
    view().updateAfterBeaconFile();
    view().moveNavigator(2); // stepped back: the record on screen stays
    tick();
    std::string burst;
    // All 5000 frames go into one string, so they arrive in a single write and the feed has to
    // split them itself.
    for (int k = 0; k < 5000; ++k) {
        burst += synthetic::beaconFrame(synthetic::payload(k));
    }
    ASSERT_TRUE(m_server.send(burst));
    ASSERT_TRUE(eventually([this] { return state().store.recordCount() == 5003; }));
    ASSERT_TRUE(liveShown());
    // The navigator was left on record 2, so the counter keeps "#2" while the total grows to 2
    // loaded plus 5000 live, which is 5003.
    EXPECT_EQ(counter(), "#2 / 5003");
    EXPECT_EQ(box(1)->text(), "1002");
    EXPECT_EQ(chart().rowCount(), 5003);
    EXPECT_TRUE(eventually([this] {
        return view().statusText() == "Beacon received as record 5003; End shows it";
    })) << view().statusText().toStdString();
}

} // namespace
} // namespace kavetra
