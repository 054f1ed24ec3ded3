/*
 * Joins the KISS client to the live road and turns their signals into texts for the status line,
 * the lamp and message windows. Each socket read goes through receiveChunk to the road, which
 * reports each beacon back through its signals. A one-second timer polls the client's state code
 * into a status text and a lamp colour. setSwitch opens or closes the client, and m_storeFullShown
 * keeps the store-full message to one showing until a beacon is stored again.
 */
#include "ui/LiveFeed.h"

#include "core/telemetry/RecordStore.h"
#include "core/view/ConnectionStatus.h"
#include "live/KissClient.h"
#include "live/LiveRoad.h"
#include "ui/Lamp.h"

#include <QCoreApplication>
#include <QTimer>

namespace kavetra {

namespace {

// Milliseconds between two status polls of Timer1.
constexpr int statusInterval = 1000;

// An empty folder falls back to the program's folder, so the road is always given a folder to log
// into.
QString folderOf(const QString& folder) {
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

KissClientSettings clientSettings(const LiveFeedSettings& settings) {
    KissClientSettings client;
    client.host = settings.host;
    client.port = settings.port;
    client.reconnectSeconds = settings.reconnectSeconds;
    return client;
}

// Leads the status text of a beacon the full store refused; `logged` tells whether it still
// reached the log.
QString storeFullLead(bool logged) {
    return QStringLiteral("Store full (%1 records): beacon %2")
        .arg(RecordStore::storeCapacity)
        .arg(logged ? QStringLiteral("logged, not stored") : QStringLiteral("not stored"));
}

} // namespace

// A logged beacon gives its chunk size and log path; otherwise the waiting count, path and failure
// reason, plus any drops. Example: 3 waiting and 2 dropped gives "3 beacons wait for the log:
// <path> (<reason>); 2 of the oldest dropped". Record number 0 marks a beacon the full store
// refused, so the store-full lead goes in front.
QString liveStatusText(const LiveBeaconReport& report) {
    QString text;
    if (report.logged) {
        text = QStringLiteral("%1 bytes has been added to %2")
                   .arg(report.chunkSize)
                   .arg(report.logPath);
    } else {
        text = report.waiting == 1
                   ? QStringLiteral("1 beacon waits for the log")
                   : QStringLiteral("%1 beacons wait for the log").arg(report.waiting);
        text += QStringLiteral(": %1 (%2)").arg(report.logPath, report.failureReason);
        if (report.dropped > 0) {
            text += QStringLiteral("; %1 of the oldest dropped").arg(report.dropped);
        }
    }
    if (report.recordNumber == 0) {
        text = storeFullLead(report.logged) + QStringLiteral(" - ") + text;
    }
    return text;
}

// m_settings is declared before m_road, so folderOf reads the moved-in settings. The timer starts
// here whatever the switch says.
LiveFeed::LiveFeed(ReadingContext context, LiveFeedSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_client(new KissClient(this)),
      m_road(new LiveRoad(context, folderOf(m_settings.logFolder), this)),
      m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_client->setSettings(clientSettings(m_settings));
    // Every socket read goes through receiveChunk to the road.
    m_client->setReader([this](std::string_view read) { receiveChunk(read); });

    connect(m_client, &KissClient::connected, m_road, &LiveRoad::startStream);
    connect(m_client, &KissClient::cannotConnect, this, [this](const QString& missing) {
        // Nothing to try, now or later: say so at once rather than after the next tick.
        refreshStatus();
        emit statusLineChanged(missing);
    });
    // A loss without a reconnection delay emits no status line here.
    connect(m_client, &KissClient::connectionLost, this,
            [this](const QString& reason, std::optional<int> delay) {
                if (delay) {
                    emit statusLineChanged(
                        QStringLiteral("TCP client: %1 (%2); next attempt in %3 s")
                            .arg(reason, m_client->serverText())
                            .arg(*delay));
                }
            });
    connect(m_road, &LiveRoad::recordStored, this, [this](int recordNumber) {
        // Record number 0 means the store refused the beacon; only a stored one is announced and
        // lets the store-full message show again.
        if (recordNumber > 0) {
            m_storeFullShown = false;
            emit beaconDecoded(recordNumber);
        }
    });
    connect(m_road, &LiveRoad::beaconHandled, this, &LiveFeed::beaconHandled);
    connect(m_road, &LiveRoad::logFailureBegan, this,
            [this](const QString& path, const QString& reason, const QString& title) {
                // An empty title falls back to a default heading; retryInterval is in milliseconds
                // and is shown in seconds.
                QString message =
                    title.isEmpty() ? QStringLiteral("The KISS log cannot be written") : title;
                message += QStringLiteral("\n\n%1\n%2\n\nReception goes on: every beacon is "
                                          "decoded and stored, and waits to be written to the "
                                          "log as soon as it can be (tried with every beacon and "
                                          "every %3 s).")
                               .arg(path, reason)
                               .arg(LiveRoad::retryInterval / 1000);
                emit kissLogFailed(message);
            });
    connect(m_road, &LiveRoad::logWritesAgain, this, [this](qulonglong dropped) {
        QString text = QStringLiteral("The KISS log can be written again: every waiting beacon "
                                      "is in it (%1)")
                           .arg(m_road->logFolder());
        if (dropped > 0) {
            text += QStringLiteral("; %1 of the oldest had to be dropped").arg(dropped);
        }
        emit statusLineChanged(text);
        // Every waiting beacon is now written, so the count is back to zero.
        emit waitingCountChanged(0);
    });
    connect(m_road, &LiveRoad::waitingCountChanged, this, [this](qsizetype waiting) {
        // A count of zero gives no status text, only the new count.
        if (waiting > 0) {
            emit statusLineChanged(QStringLiteral("%1 beacons wait for the log").arg(waiting));
        }
        emit waitingCountChanged(waiting);
    });
    connect(m_timer, &QTimer::timeout, this, &LiveFeed::refreshStatus);

    m_timer->setInterval(statusInterval);
    m_timer->start();
}

LiveFeed::~LiveFeed() = default;

void LiveFeed::setSettings(const LiveFeedSettings& settings) {
    m_settings = settings;
    m_client->setSettings(clientSettings(m_settings));
    m_road->setLogFolder(folderOf(m_settings.logFolder));
}

void LiveFeed::setClock(Clock clock) {
    m_road->setClock(std::move(clock));
}

int LiveFeed::stateCode() const {
    return m_client->stateCode();
}

QString LiveFeed::connectionStatus() {
    // A code without a lamp colour leaves the lamp alone. The text is converted by its length, so
    // it need not end in a null.
    const ConnectionStatus status = connectionStatusOf(stateCode());
    if (status.lamp) {
        emit lampColourChanged(toQColor(*status.lamp));
    }
    return QString::fromLatin1(status.text.data(), static_cast<qsizetype>(status.text.size()));
}

void LiveFeed::refreshStatus() {
    emit connectionStatusChanged(connectionStatus());
}

// Both branches call the road's startStream. When switched off, the status is refreshed before the
// timer stops, because no later tick would show the closed state.
void LiveFeed::setSwitch(bool ticked) {
    m_switchedOn = ticked;
    if (ticked) {
        m_road->startStream();
        m_client->open();
        m_timer->start();
        return;
    }
    m_client->close();
    m_road->startStream();
    refreshStatus();
    m_timer->stop();
}

void LiveFeed::receiveChunk(std::string_view read) {
    m_road->receive(read);
}

qsizetype LiveFeed::waitingCount() const {
    return m_road->waitingCount();
}

QString LiveFeed::writeWaitingTo(const QString& file) {
    return m_road->writeWaitingTo(file);
}

// The store-full message is raised for the first refused beacon (record 0) and not again until a
// stored beacon clears m_storeFullShown. The waiting count is emitted only for beacons that did
// not reach the log.
void LiveFeed::beaconHandled(const LiveBeaconReport& report) {
    m_client->beaconDelivered();
    if (report.recordNumber == 0 && !m_storeFullShown) {
        m_storeFullShown = true;
        emit storeFullNoticed(
            QStringLiteral("The record store is full (%1 records).\n\nNew beacons are still "
                           "received and written to the daily KISS log, but they are no longer "
                           "stored or shown. Open the day's log later to see them.")
                .arg(RecordStore::storeCapacity));
    }
    emit statusLineChanged(liveStatusText(report));
    if (!report.logged) {
        emit waitingCountChanged(report.waiting);
    }
}

} // namespace kavetra
