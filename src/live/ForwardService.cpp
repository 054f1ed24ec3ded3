#include "live/ForwardService.h"

#include "kavetra/Version.h"

#include <QFile>
#include <QSslCertificate>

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
    std::filesystem::path temporary = m_answerFile;
    temporary += ".new";
    QFile file(QString::fromStdString(temporary.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
        return; // only for the status: the next answer tries again
    }
    file.close();
    std::error_code ignored;
    std::filesystem::rename(temporary, m_answerFile, ignored);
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
        if (m_configuration.callsign.empty() || !m_configuration.latitude ||
            !m_configuration.longitude) {
            emit logLine(QStringLiteral("SatNOGS DB: CALLSIGN, LATITUDE and LONGITUDE belong in "
                                        "conf.ini beside SIDS_URL; posting without them"),
                         true);
        }
        addTarget(std::move(satnogs), "satnogs.queue");
    }
    if (!m_configuration.influxUrl.empty()) {
        ForwardTargetSettings influx = common;
        influx.kind = ForwardTargetSettings::Kind::Influx;
        influx.url = QUrl(QString::fromStdString(m_configuration.influxUrl));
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
}

bool ForwardService::take(std::string_view frame,
                          std::chrono::system_clock::time_point receivedAt) {
    if (m_targets.empty()) {
        return true;
    }
    const std::int64_t ms = msOf(receivedAt);
    if (m_duplicates.isDuplicate(frame, ms)) {
        emit logLine(QStringLiteral("The beacon received %1 repeats one of the last %2 minutes; "
                                    "forwarded once")
                         .arg(QString::fromStdString(isoTimestamp(ms)))
                         .arg(m_options.duplicateWindow.count() / 60000.0),
                     false);
        return false;
    }
    const QueuedBeacon beacon{ms, std::string(frame)};
    for (size_t i = 0; i < m_queues.size(); ++i) {
        ForwardQueue& queue = *m_queues[i];
        if (!queue.append(beacon)) {
            emit logLine(m_targets[i]->name() + QStringLiteral(": the beacon received %1 cannot "
                                                               "be queued: %2")
                                                    .arg(QString::fromStdString(isoTimestamp(ms)),
                                                         QString::fromStdString(queue.error())),
                         true);
            continue;
        }
        if (const size_t dropped = queue.dropBeyondLimits(ms); dropped > 0) {
            emit logLine(m_targets[i]->name() +
                             QStringLiteral(": the queue is full (30 days or 1,000,000 beacons); "
                                            "the oldest %1 dropped")
                                 .arg(plural(dropped, "beacon was", "beacons were")),
                         true);
        }
    }
    m_dirty = true;
    return true;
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
    for (const auto& target : m_targets) {
        if (const size_t waiting = target->queue().size(); waiting > 0) {
            parts << plural(waiting, "beacon", "beacons") + QStringLiteral(" waiting for ") +
                         target->name();
        }
    }
    return parts.join(QStringLiteral("; "));
}

QStringList ForwardService::statusLines() const {
    QStringList lines;
    for (const auto& target : m_targets) {
        const ForwardQueue& queue = target->queue();
        const auto oldest = queue.oldestReceivedAtMs();
        lines << QStringLiteral("%1: %2 waiting, oldest %3, last answer %4")
                     .arg(target->name(), plural(queue.size(), "beacon", "beacons"),
                          oldest ? QString::fromStdString(isoTimestamp(*oldest))
                                 : QStringLiteral("-"),
                          target->lastAnswer().isEmpty() ? QStringLiteral("none yet")
                                                         : target->lastAnswer());
    }
    return lines;
}

} // namespace kavetra
