#include "live/ForwardService.h"

#include "core/io/SystemError.h"

#include "core/io/AtomicFile.h"
#include "core/telemetry/Conversions.h"
#include "kavetra/Version.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QUrlQuery>

namespace kavetra {

namespace {

std::int64_t msOf(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

QString plural(size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

ForwardService::ForwardService(const Configuration& configuration,
                               std::filesystem::path stateFolder, ForwardOptions options,
                               QObject* parent)
    : QObject(parent), m_configuration(configuration), m_stateFolder(std::move(stateFolder)),
      m_options(options), m_duplicates(options.duplicateWindow) {
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(1000);
    connect(&m_answerTimer, &QTimer::timeout, this, &ForwardService::writeAnswerFile);
    m_unqueuedTimer.setInterval(retryInterval);
    connect(&m_unqueuedTimer, &QTimer::timeout, this, [this] {
        if (retryUnqueued()) {
            m_unqueuedTimer.stop();
        }
    });
}

ForwardService::~ForwardService() {
    if (m_answerTimer.isActive()) {
        writeAnswerFile();
    }
    // The senders refer to the queues: they go first.
    m_targets.clear();
}

void ForwardService::setAnswerFile(std::filesystem::path file) {
    m_answerFile = std::move(file);
}

void ForwardService::writeAnswerFile() {
    if (m_answerFile.empty()) {
        return;
    }
    std::string text;
    for (const auto& target : m_targets) {
        if (!target->lastAnswer().isEmpty()) {
            text += target->name().toStdString() + "=" + target->lastAnswer().toStdString() + "\n";
        }
    }
    // Replaced whole, so that the status never reads half of it; not synced, being only for
    // the status. A failure is left to the next answer, which tries again; it is told once
    // while it lasts, and when the file is written again.
    const AtomicFile::Options options{.newFileMode = 0666, .keepMode = true, .durable = false};
    if (const int error = replaceFile(m_answerFile, text, options); error != 0) {
        if (!m_answerFileFailing) {
            m_answerFileFailing = true;
            emit logLine(QString::fromStdString("cannot write the forwarding answers for the "
                                                "status: " +
                                                fileErrorText(m_answerFile, error)),
                         true);
        }
    } else if (m_answerFileFailing) {
        m_answerFileFailing = false;
        emit logLine(QStringLiteral("the forwarding answers for the status are written again"),
                     false);
    }
}

std::map<std::string, std::string>
ForwardService::readAnswerFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> answers;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return answers;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            answers[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
        }
    }
    return answers;
}

void ForwardService::start() {
    QList<QSslCertificate> extraCa;
    if (!m_configuration.tlsCaFile.empty()) {
        const QString path = QString::fromStdString(m_configuration.tlsCaFile);
        extraCa = QSslCertificate::fromPath(path, QSsl::Pem);
        if (extraCa.isEmpty()) {
            extraCa = QSslCertificate::fromPath(path, QSsl::Der);
        }
        if (extraCa.isEmpty()) {
            emit logLine(QStringLiteral("TLS_CA_FILE %1 holds no certificate; HTTPS targets trust "
                                        "only the system's authorities")
                             .arg(path),
                         true);
        }
    }
    ForwardTargetSettings common;
    common.extraCaCertificates = extraCa;
    common.timeout = m_options.timeout;
    common.schedule = m_options.schedule;

    if (!m_configuration.sidsUrl.empty()) {
        ForwardTargetSettings satnogs = common;
        satnogs.kind = ForwardTargetSettings::Kind::Satnogs;
        satnogs.url = QUrl(QString::fromStdString(m_configuration.sidsUrl));
        satnogs.station = {m_configuration.callsign, m_configuration.latitude.value_or(0),
                           m_configuration.longitude.value_or(0), m_configuration.noradId,
                           std::string("kavetra ") + KAVETRA_VERSION};
        // Only the keys that are missing are named.
        QStringList missing;
        if (m_configuration.callsign.empty()) {
            missing << QStringLiteral("CALLSIGN");
        }
        if (!m_configuration.latitude) {
            missing << QStringLiteral("LATITUDE");
        }
        if (!m_configuration.longitude) {
            missing << QStringLiteral("LONGITUDE");
        }
        if (!missing.isEmpty()) {
            const QString keys =
                missing.size() == 1
                    ? missing.front()
                    : missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
                          QStringLiteral(" and ") + missing.back();
            emit logLine(
                QStringLiteral("SatNOGS DB: %1 %2 in conf.ini beside SIDS_URL; posting "
                               "without %3")
                    .arg(keys,
                         missing.size() == 1 ? QStringLiteral("belongs") : QStringLiteral("belong"),
                         missing.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                true);
        }
        addTarget(std::move(satnogs), "satnogs.queue");
    }
    if (!m_configuration.influxUrl.empty()) {
        ForwardTargetSettings influx = common;
        influx.kind = ForwardTargetSettings::Kind::Influx;
        influx.url = QUrl(QString::fromStdString(m_configuration.influxUrl));
        if (!QUrlQuery(influx.url).hasQueryItem(QStringLiteral("db"))) {
            // InfluxDB 1.x refuses every write that names no database.
            emit logLine(QStringLiteral("InfluxDB: INFLUX_URL names no database (db=...); "
                                        "every write will fail until it does"),
                         true);
        }
        influx.token = QString::fromStdString(m_configuration.influxToken);
        influx.stationTag = m_configuration.callsign;
        influx.batchSize = m_options.influxBatchSize;
        addTarget(std::move(influx), "influxdb.queue");
    }
    for (const auto& target : m_targets) {
        target->wake();
    }
}

void ForwardService::addTarget(ForwardTargetSettings settings, const std::string& fileName) {
    const QString name = settings.kind == ForwardTargetSettings::Kind::Satnogs
                             ? QStringLiteral("SatNOGS DB")
                             : QStringLiteral("InfluxDB");
    if (!settings.url.isValid() || settings.url.host().isEmpty()) {
        emit logLine(
            name + QStringLiteral(": the address in conf.ini is not usable; not forwarding"), true);
        return;
    }
    QueueOpenReport report;
    std::string error;
    std::error_code ignored;
    std::filesystem::create_directories(m_stateFolder, ignored);
    auto queue = ForwardQueue::open(m_stateFolder / fileName, m_options.limits, report, error);
    if (!queue) {
        emit logLine(name + QStringLiteral(": the queue cannot be opened (%1); not forwarding")
                                .arg(QString::fromStdString(error)),
                     true);
        return;
    }
    if (report.recovered > 0) {
        emit logLine(name + QStringLiteral(": %1 from before still to deliver")
                                .arg(plural(report.recovered, "beacon", "beacons")),
                     false);
    }
    if (report.tornBytes > 0) {
        emit logLine(name + QStringLiteral(": a beacon cut short by the last stop was dropped "
                                           "from the queue (%1 bytes)")
                                .arg(report.tornBytes),
                     true);
    }
    if (report.damagedBytes > 0) {
        emit logLine(name + QStringLiteral(": %1 damaged bytes in the queue were skipped")
                                .arg(report.damagedBytes),
                     true);
    }
    if (!report.setAside.empty()) {
        emit logLine(name + QStringLiteral(": the queue file was unreadable and is kept as %1")
                                .arg(QString::fromStdString(report.setAside)),
                     true);
    }
    if (report.ackLost) {
        emit logLine(name + QStringLiteral(": the queue's acknowledgement file was missing, "
                                           "empty or damaged; all %1 in the queue are sent "
                                           "again (some may be delivered twice)")
                                .arg(plural(report.recovered, "beacon", "beacons")),
                     true);
    }
    CatchUpFrom catchUp;
    if (report.lostTrack) {
        catchUp.kind = CatchUpFrom::Kind::Everything;
    } else if (queue->newest()) {
        catchUp.kind = CatchUpFrom::Kind::After;
        catchUp.after = *queue->newest();
    } else if (!report.fresh) {
        // A queue that never took a beacon: what the log got since the file was made.
        const QDateTime made =
            QFileInfo(QString::fromStdString(queue->path().string())).lastModified();
        catchUp.kind = CatchUpFrom::Kind::After;
        catchUp.after.receivedAtMs = made.isValid() ? made.toMSecsSinceEpoch() : 0;
    }
    m_catchUp.push_back(catchUp);
    auto sender = std::make_unique<ForwardTarget>(std::move(settings), *queue,
                                                  m_stateFolder / "rejected.jsonl");
    connect(sender.get(), &ForwardTarget::logLine, this, &ForwardService::logLine);
    connect(sender.get(), &ForwardTarget::answered, this, [this] {
        if (!m_answerFile.empty() && !m_answerTimer.isActive()) {
            m_answerTimer.start();
        }
    });
    connect(sender.get(), &ForwardTarget::waitingChanged, this, &ForwardService::waitingChanged);
    m_queues.push_back(std::move(queue));
    m_targets.push_back(std::move(sender));
    m_unqueued.emplace_back();
}

bool ForwardService::take(std::string_view frame, std::chrono::system_clock::time_point receivedAt,
                          int indexInMillisecond) {
    if (m_targets.empty()) {
        return true;
    }
    const std::int64_t ms = msOf(receivedAt);
    if (m_duplicates.isDuplicate(frame, ms)) {
        // The receive time as the station's own beacon lines give it.
        emit logLine(QStringLiteral("the beacon received %1 UTC repeats one of the last %2 "
                                    "minutes; forwarded once")
                         .arg(QString::fromStdString(utcClockText(receivedAt)))
                         .arg(m_options.duplicateWindow.count() / 60000.0),
                     false);
        return false;
    }
    const QueuedBeacon beacon{ms, std::string(frame), pointTimeNs(ms, indexInMillisecond)};
    for (size_t i = 0; i < m_queues.size(); ++i) {
        enqueue(i, beacon);
    }
    m_dirty = true;
    return true;
}

void ForwardService::enqueue(size_t index, QueuedBeacon beacon) {
    Unqueued& unqueued = m_unqueued[index];
    if (!unqueued.beacons.empty() && !drainUnqueued(index)) {
        if (unqueued.beacons.size() >= maxUnqueued) {
            unqueued.beacons.pop_front();
            ++unqueued.dropped;
        }
        unqueued.beacons.push_back(std::move(beacon));
        return;
    }
    ForwardQueue& queue = *m_queues[index];
    const std::int64_t ms = beacon.receivedAtMs;
    if (!queue.append(beacon)) {
        // Told once, like a failing log: the beacon waits, and so do all after it, until the
        // queue takes them again.
        unqueued.beacons.push_back(std::move(beacon));
        if (!unqueued.failing) {
            unqueued.failing = true;
            emit logLine(m_targets[index]->name() +
                             QStringLiteral(": cannot write the queue (%1); beacons wait and are "
                                            "queued later")
                                 .arg(QString::fromStdString(queue.error())),
                         true);
        }
        if (!m_unqueuedTimer.isActive()) {
            m_unqueuedTimer.start();
        }
        return;
    }
    if (const size_t dropped = queue.dropBeyondLimits(ms); dropped > 0) {
        emit logLine(m_targets[index]->name() +
                         QStringLiteral(": the queue is full (30 days or 1,000,000 beacons); "
                                        "the oldest %1 dropped")
                             .arg(plural(dropped, "beacon was", "beacons were")),
                     true);
    }
}

bool ForwardService::drainUnqueued(size_t index) {
    Unqueued& unqueued = m_unqueued[index];
    ForwardQueue& queue = *m_queues[index];
    size_t queued = 0;
    while (!unqueued.beacons.empty()) {
        if (!queue.append(unqueued.beacons.front())) {
            m_dirty = m_dirty || queued > 0;
            return false;
        }
        unqueued.beacons.pop_front();
        ++queued;
    }
    m_dirty = true;
    if (unqueued.failing) {
        unqueued.failing = false;
        QString line = m_targets[index]->name() +
                       QStringLiteral(": the queue is written again, waiting beacons included");
        if (unqueued.dropped > unqueued.droppedTold) {
            line += QStringLiteral("; %1 dropped from the waiting list (the daily KISS log holds "
                                   "them)")
                        .arg(plural(unqueued.dropped - unqueued.droppedTold, "beacon", "beacons"));
            unqueued.droppedTold = unqueued.dropped;
        }
        emit logLine(line, false);
    }
    return true;
}

bool ForwardService::retryUnqueued() {
    bool all = true;
    for (size_t i = 0; i < m_unqueued.size(); ++i) {
        if (!m_unqueued[i].beacons.empty() && !drainUnqueued(i)) {
            all = false;
        }
    }
    syncAndSend();
    return all;
}

void ForwardService::catchUp(const LoggedBeacon& beacon) {
    if (m_targets.empty()) {
        return;
    }
    const std::int64_t pointTime = pointTimeNs(beacon.receivedAtMs, beacon.indexInMillisecond);
    if (m_duplicates.isDuplicate(beacon.frame, beacon.receivedAtMs)) {
        return;
    }
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CatchUpFrom& from = m_catchUp[i];
        const bool lacks = from.kind == CatchUpFrom::Kind::Everything ||
                           (from.kind == CatchUpFrom::Kind::After &&
                            (beacon.receivedAtMs > from.after.receivedAtMs ||
                             (beacon.receivedAtMs == from.after.receivedAtMs &&
                              from.after.pointTimeNs != 0 && pointTime > from.after.pointTimeNs)));
        if (lacks) {
            enqueue(i, QueuedBeacon{beacon.receivedAtMs, beacon.frame, pointTime});
            ++from.added;
            m_dirty = true;
        }
    }
}

void ForwardService::finishCatchUp() {
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CatchUpFrom& from = m_catchUp[i];
        if (from.added == 0) {
            continue;
        }
        if (from.kind == CatchUpFrom::Kind::Everything) {
            emit logLine(m_targets[i]->name() +
                             QStringLiteral(": the queue file was missing, empty or damaged; "
                                            "the %1 of the daily KISS log of the last %2 hours "
                                            "are queued again (some may be delivered twice)")
                                 .arg(plural(from.added, "beacon", "beacons"))
                                 .arg(catchUpWindow.count()),
                         true);
        } else {
            emit logLine(m_targets[i]->name() +
                             QStringLiteral(": %1 of the daily KISS log that the queue lacked "
                                            "(a stop without goodbye) queued now")
                                 .arg(plural(from.added, "beacon", "beacons")),
                         false);
        }
        from = CatchUpFrom{};
    }
    syncAndSend();
}

bool ForwardService::syncAndSend() {
    if (!m_dirty) {
        return true;
    }
    m_dirty = false;
    bool ok = true;
    for (size_t i = 0; i < m_queues.size(); ++i) {
        if (!m_queues[i]->sync()) {
            ok = false;
            emit logLine(m_targets[i]->name() + QStringLiteral(": the queue cannot be synced: ") +
                             QString::fromStdString(m_queues[i]->error()),
                         true);
        }
        m_targets[i]->wake();
    }
    return ok;
}

QString ForwardService::waitingText() const {
    QStringList parts;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const auto& target = m_targets[i];
        if (const size_t waiting = target->queue().size() + m_unqueued[i].beacons.size();
            waiting > 0) {
            parts << plural(waiting, "beacon", "beacons") + QStringLiteral(" waiting for ") +
                         target->name();
        }
    }
    return parts.join(QStringLiteral("; "));
}

QStringList ForwardService::statusLines() const {
    QStringList lines;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const auto& target = m_targets[i];
        const ForwardQueue& queue = target->queue();
        auto oldest = queue.oldestReceivedAtMs();
        if (!oldest && !m_unqueued[i].beacons.empty()) {
            oldest = m_unqueued[i].beacons.front().receivedAtMs;
        }
        lines << QStringLiteral("%1: %2 waiting, oldest %3, last answer %4")
                     .arg(target->name(),
                          plural(queue.size() + m_unqueued[i].beacons.size(), "beacon", "beacons"),
                          oldest ? QString::fromStdString(isoTimestamp(*oldest))
                                 : QStringLiteral("-"),
                          target->lastAnswer().isEmpty() ? QStringLiteral("none yet")
                                                         : target->lastAnswer());
    }
    return lines;
}

} // namespace kavetra
