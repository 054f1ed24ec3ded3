/*
 * Tests how the window's live feed copes with log trouble: a log folder that does not exist, a
 * full record store, and closing while beacons still wait to be logged. start configures the
 * window for the test server and a chosen folder, switches the feed on, and waits for state code
 * 7. sendBeacon sends one tagged KISS frame and waits for the store to grow. It keeps the frame
 * and its receive time side by side, so test::logOf can rebuild the expected log bytes.
 * whenModalShows answers dialogs that a modal event loop would otherwise leave waiting.
 */
#include "core/config/ConfigFile.h"
#include "core/kiss/KissLogWriter.h"
#include "live/LiveRoad.h"
#include "support/LiveFeedRig.h"
#include "support/WindowTestSupport.h"
#include "ui/LiveFeed.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::beaconBody;
using test::kissFrame;
using test::taggedPayload;
using test::waitFor;

// Acts on the next modal window of that name as soon as it shows (the test itself is inside
// its event loop then).
void whenModalShows(const QString& name, std::function<void(QWidget*)> act) {
    // Polls every 10 ms, because a modal dialog runs its own event loop while the test's call into
    // the window is still blocked.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // Any other modal window is ignored and polling carries on until the named one appears.
        if (modal != nullptr && modal->objectName() == name) {
            // The timer is stopped before act runs so it fires only once. It is deleted later
            // because this code runs inside its own slot.
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start();
}

void clickButton(QWidget* box, QMessageBox::StandardButton which) {
    // box must really be a QMessageBox that has this button; static_cast does not check either.
    static_cast<QMessageBox*>(box)->button(which)->click();
}

// The window's live feed with a log folder of the test's choice.
class WindowLiveLog : public test::WindowTest {
protected:
    void start(const QString& logFolder) {
        const std::string ini =
            "TCP_SERVER=127.0.0.1\r\nTCP_PORT=" + std::to_string(m_server.port()) +
            "\r\nLOG_PATH=" + logFolder.toStdString() + "\r\n";
        window().applyConfiguration(parseConfiguration(ini, "conf.ini"), "/opt/kavetra");
        view().tcpSwitch()->click();
        ASSERT_NE(m_server.accept(), nullptr);
        // Waits for state code 7 so that no beacon is sent before the feed is ready.
        ASSERT_TRUE(test::waitFor([this] { return window().liveFeed()->stateCode() == 7; }));
    }

    bool sendBeacon(int tag) {
        m_frames.push_back(
            kissFrame(beaconBody(0x00, taggedPayload(static_cast<unsigned char>(tag)))));
        // The count is taken before sending, so the wait only ends on a record added after this
        // frame.
        const int before = state().store.recordCount();
        const bool stored = m_server.send(m_frames.back()) &&
                            waitFor([&] { return state().store.recordCount() > before; });
        // The receive time is kept even when storing fails, so m_times stays index-aligned with
        // m_frames for logOf.
        m_times.push_back(state().receiveTimeText);
        return stored;
    }

    QList<QMessageBox*> messages(const char* name) {
        return window().findChildren<QMessageBox*>(QLatin1String(name));
    }
    QWidget* statusLine() { return control<QWidget>(QStringLiteral("Text4")); }

    test::TestServer m_server;
    QTemporaryDir m_temp;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_times;
};

// A log folder that does not exist: one message window that blocks nothing, the status line
// counts the waiting beacons, and the log has them all once the folder is made.
TEST_F(WindowLiveLog, AMissingLogFolderShowsOneMessageAndReceptionGoesOn) {
    // The folder is created only later in this test, so every write to it fails until then.
    const QString folder = m_temp.filePath(QStringLiteral("not yet"));
    start(folder);
    for (int tag = 1; tag <= 3; ++tag) {
        ASSERT_TRUE(sendBeacon(tag));
    }
    EXPECT_EQ(state().store.recordCount(), 3);
    const QList<QMessageBox*> shown = messages("KissLogFailedMessage");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0]->isVisible());
    EXPECT_FALSE(shown[0]->isModal());
    // No modal window is active, which is why the three beacons could still be received behind the
    // message.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(shown[0]->text().contains(folder + "/")) << shown[0]->text().toStdString();
    EXPECT_TRUE(view().statusText().startsWith("3 beacons wait for the log"))
        << view().statusText().toStdString();
    EXPECT_TRUE(statusLine()->toolTip().endsWith("(No such file or directory)"));

    // Once the folder exists, the retry interval is cut to 20 ms, so the waiting beacons get
    // written soon and waitingCount falls to 0.
    ASSERT_TRUE(QDir().mkpath(folder));
    window().liveFeed()->road()->retryTimer()->setInterval(20);
    ASSERT_TRUE(waitFor([this] { return window().liveFeed()->waitingCount() == 0; }));
    const QStringList logs = QDir(folder).entryList({"*_kavetra.kss"});
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(test::fileBytes(QDir(folder).filePath(logs[0])), test::logOf(m_frames, m_times));
    // Still exactly one message, so the retries did not raise a second one.
    EXPECT_EQ(messages("KissLogFailedMessage").size(), 1);
}

// With a long path, what matters still leads the status line; the whole text is the tooltip.
TEST_F(WindowLiveLog, AFullStoreLeadsTheStatusLineAndShowsOneMessage) {
    QString folder = m_temp.path();
    // The path is grown past 150 characters so the status text has to be shortened.
    while (folder.size() < 150) {
        folder += QStringLiteral("/a-rather-long-folder-name");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    start(folder);
    // Fills the store by appending until appendRecord returns null.
    while (state().store.appendRecord() != nullptr) {
    }
    for (int tag = 1; tag <= 2; ++tag) {
        m_frames.push_back(
            kissFrame(beaconBody(0x00, taggedPayload(static_cast<unsigned char>(tag)))));
        ASSERT_TRUE(m_server.send(m_frames.back()));
        ASSERT_TRUE(waitFor([&] { return statusLine()->toolTip().contains("Store full"); }));
    }
    // Two beacons of 125 bytes each must both reach the log, even though the store keeps neither
    // of them.
    ASSERT_TRUE(waitFor([&] {
        const QStringList logs = QDir(folder).entryList({"*_kavetra.kss"});
        return !logs.isEmpty() &&
               test::fileBytes(QDir(folder).filePath(logs[0])).size() == 2 * 125u;
    }));
    EXPECT_TRUE(
        view().statusText().startsWith("Store full (10000 records): beacon logged, not stored"))
        << view().statusText().toStdString();
    // U+2026 is the ellipsis that marks where the path was cut.
    EXPECT_TRUE(view().statusText().contains(QChar(0x2026))) << "the path is shortened";
    EXPECT_TRUE(statusLine()->toolTip().endsWith("_kavetra.kss"));
    EXPECT_TRUE(statusLine()->toolTip().contains(folder));
    EXPECT_EQ(messages("StoreFullMessage").size(), 1);
    EXPECT_FALSE(messages("StoreFullMessage")[0]->isModal());
}

// Closing while beacons wait asks first: cancel keeps the window; writing them to a file of the
// user's choice lets it close with nothing lost.
TEST_F(WindowLiveLog, ClosingWhileBeaconsWaitOffersToWriteThemToAFile) {
    start(m_temp.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(sendBeacon(1));
    ASSERT_TRUE(sendBeacon(2));
    window().show();

    // The first close is cancelled, so close() returns false and both beacons still wait.
    whenModalShows(QStringLiteral("WaitingBeaconsQuestion"),
                   [](QWidget* box) { clickButton(box, QMessageBox::Cancel); });
    EXPECT_FALSE(window().close());
    EXPECT_EQ(window().liveFeed()->waitingCount(), 2);

    const QString file = m_temp.filePath(QStringLiteral("kept.kss"));
    // The file-dialog handler is armed before Save is clicked, because clicking Save opens that
    // dialog inside a new modal loop, where only a timer that is already running can reach it.
    whenModalShows(QStringLiteral("WaitingBeaconsQuestion"), [file](QWidget* box) {
        whenModalShows(QStringLiteral("WaitingBeaconsFile"), [file](QWidget* dialog) {
            auto* chooser = static_cast<QFileDialog*>(dialog);
            chooser->selectFile(file);
            static_cast<QDialog*>(chooser)->accept();
        });
        clickButton(box, QMessageBox::Save);
    });
    EXPECT_TRUE(window().close());
    EXPECT_EQ(window().liveFeed()->waitingCount(), 0);
    EXPECT_EQ(test::fileBytes(file), test::logOf(m_frames, m_times));
}

} // namespace
} // namespace kavetra
