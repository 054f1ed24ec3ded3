#pragma once

#include "core/kiss/KissLogWriter.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/DailyLogNames.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "live/KissClient.h"
#include "live/LiveRoad.h"
#include "support/KissTestSupport.h"
#include "support/QtTestSupport.h"
#include "ui/LiveFeed.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavetra::test {

// Runs the event loop until `done` holds or the time is up; true when it holds.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    return qttest::waitFor(done, timeoutMs);
}

using qttest::fileBytes;

// Where the rigs' made-up clock starts: 2020-12-18 13:45:10 UTC.
inline const std::chrono::system_clock::time_point rigStart{std::chrono::seconds(1608299110)};

// A live feed over a real store with a made-up UTC clock, everything it announces written down,
// and a log folder of its own.
struct FeedRig {
    struct StatusShown {
        QString text;
        QColor lamp;
    };

    explicit FeedRig(LiveFeedSettings settings = {}) {
        if (settings.logFolder.isEmpty()) {
            settings.logFolder = logDir.path();
        }
        feed = std::make_unique<LiveFeed>(context, settings);
        feed->setClock([this] { return tick(); });
        // Ticks every second would make the tests slow; the rule is the same.
        statusTimer()->setInterval(20);
        QObject::connect(feed.get(), &LiveFeed::lampColourChanged,
                         [this](const QColor& colour) { lamp = colour; });
        QObject::connect(feed.get(), &LiveFeed::connectionStatusChanged,
                         [this](const QString& text) {
                             shown.push_back({text, lamp});
                         });
        QObject::connect(feed.get(), &LiveFeed::statusLineChanged, [this](const QString& text) {
            statusLines.push_back(text);
            events.push_back("status " + text.toStdString());
        });
        QObject::connect(feed.get(), &LiveFeed::kissLogFailed, [this](const QString& message) {
            messages.push_back(message);
            events.push_back("message " + message.toStdString());
        });
        QObject::connect(feed.get(), &LiveFeed::beaconDecoded, [this](int recordCount) {
            decoded.push_back(recordCount);
            events.push_back("decoded " + std::to_string(recordCount) + ", log holds " +
                             std::to_string(QFileInfo(todaysLogPath()).size()));
        });
    }

    // The next reading of the made-up clock: the queued moments first, then 1 ms steps.
    std::chrono::system_clock::time_point tick() {
        if (!moments.empty()) {
            now = moments.front();
            moments.pop_front();
        } else {
            now += std::chrono::milliseconds(1);
        }
        return now;
    }

    QTimer* statusTimer() const { return feed->findChild<QTimer*>(QStringLiteral("Timer1")); }
    QTimer* reconnectTimer() const {
        return feed->findChild<QTimer*>(QStringLiteral("ReconnectTimer"));
    }
    QTcpSocket* socket() const { return feed->findChild<QTcpSocket*>(QStringLiteral("Winsock1")); }

    QString logPath(const std::string& name) const {
        return QDir(logDir.path()).filePath(QString::fromStdString(name));
    }
    QString todaysLogPath() const { return logPath(dailyKissLogName(now)); }

    // The last status shown, or an empty text when none was.
    QString lastShown() const { return shown.empty() ? QString() : shown.back().text; }

    std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
    std::string receiveTimeText;
    DiagnosticLog diagnostics;
    ReadingContext context{*store, receiveTimeText, diagnostics};
    QTemporaryDir logDir;

    // The last reading of the clock; the first one is 1 ms after rigStart.
    std::chrono::system_clock::time_point now = rigStart;
    std::deque<std::chrono::system_clock::time_point> moments;

    QColor lamp;
    std::vector<StatusShown> shown;
    std::vector<QString> statusLines;
    std::vector<QString> messages;
    std::vector<int> decoded;
    std::vector<std::string> events;

    std::unique_ptr<LiveFeed> feed;
};

// A KISS server on 127.0.0.1 for the feed to connect to; it keeps the latest connection.
struct TestServer {
    TestServer() { listening = server.listen(QHostAddress::LocalHost, 0); }

    int port() const { return server.serverPort(); }

    // Waits for the feed's next connection.
    QTcpSocket* accept(int timeoutMs = 5000) {
        if (!waitFor([this] { return server.hasPendingConnections(); }, timeoutMs)) {
            return nullptr;
        }
        peer = server.nextPendingConnection();
        return peer;
    }

    // Writes the bytes and waits until they have left.
    bool send(const std::string& bytes) {
        if (peer == nullptr) {
            return false;
        }
        peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
        return waitFor([this] { return peer->bytesToWrite() == 0; });
    }

    QTcpServer server;
    bool listening = false;
    QTcpSocket* peer = nullptr;
};

inline LiveFeedSettings settingsFor(int port, int reconnectSeconds = 0) {
    LiveFeedSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.reconnectSeconds = reconnectSeconds;
    return settings;
}

// The records, receive times and hex dumps a store must hold for these beacons when they came
// in with these receive times.
inline void expectRecords(const FeedRig& rig, const std::vector<std::string>& payloads,
                          const std::vector<std::string>& receiveTimes) {
    ASSERT_EQ(payloads.size(), receiveTimes.size());
    KissReader expected("");
    for (size_t i = 0; i < payloads.size(); ++i) {
        expected.receiveTimeText = receiveTimes[i];
        ASSERT_EQ(decodeBeacon(payloads[i], expected.context), DecodeStatus::Complete);
    }
    ASSERT_EQ(rig.store->recordCount(), expected.store->recordCount());
    for (int n = 1; n <= rig.store->recordCount(); ++n) {
        const TelemetryRecord& got = rig.store->recordAt(n);
        const TelemetryRecord& want = expected.store->recordAt(n);
        EXPECT_EQ(got.rxTimeText, want.rxTimeText) << "record " << n;
        EXPECT_EQ(got.rtcText, want.rtcText) << "record " << n;
        EXPECT_EQ(got.subsystemFlags, want.subsystemFlags) << "record " << n;
        EXPECT_EQ(got.channelValues, want.channelValues) << "record " << n;
    }
    EXPECT_EQ(rig.diagnostics.text(), expected.diagnostics.text());
}

// What a log holds after these frames were logged with these receive times.
inline std::string logOf(const std::vector<std::string>& frames,
                         const std::vector<std::string>& receiveTimes) {
    std::string log;
    for (size_t i = 0; i < frames.size(); ++i) {
        log += timestampFrame(receiveTimes[i]) + frames[i];
    }
    return log;
}

// The receive times the rig's clock gives the first `count` beacons: two readings per beacon,
// 1 ms apart, from 2020-12-18 13:45:10.001 on.
inline std::vector<std::string> rigReceiveTimes(int count) {
    std::vector<std::string> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(utcClockText(rigStart + std::chrono::milliseconds(2 * i + 1)) + " UTC");
    }
    return times;
}

} // namespace kavetra::test
