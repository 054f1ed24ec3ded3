#include "live/ForwardTarget.h"

#include "core/forward/RejectedLog.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrlQuery>

#include <utility>

namespace kavetra {

namespace {

// What Qt may hold of an answer that was not read yet.
constexpr qint64 answerReadBuffer = 64 * 1024;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString nowText() {
    return QString::fromStdString(isoTimestamp(nowMs()));
}

QString beaconsText(unsigned long long count) {
    return count == 1 ? QStringLiteral("1 beacon") : QStringLiteral("%1 beacons").arg(count);
}

// Our points are timed in nanoseconds (see influxTimestampNs), whatever precision the address
// names.
QUrl withNanosecondPrecision(QUrl url) {
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("precision"));
    query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
    url.setQuery(query);
    return url;
}

} // namespace

ForwardTarget::ForwardTarget(ForwardTargetSettings settings, ForwardQueue& queue,
                             std::filesystem::path rejectedFile, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_queue(queue),
      m_rejectedFile(std::move(rejectedFile)) {
    if (m_settings.kind == ForwardTargetSettings::Kind::Influx) {
        m_settings.url = withNanosecondPrecision(m_settings.url);
    } else {
        m_settings.batchSize = 1; // the telemetry API takes one frame per post
    }
    m_settings.batchSize = std::max<size_t>(1, m_settings.batchSize);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ForwardTarget::sendNext);
    connect(&m_network, &QNetworkAccessManager::finished, this, &ForwardTarget::finished);
}

ForwardTarget::~ForwardTarget() {
    if (m_reply != nullptr) {
        // Its beacons stay in the queue and go out after the next start.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QString ForwardTarget::name() const {
    return m_settings.kind == ForwardTargetSettings::Kind::Satnogs ? QStringLiteral("SatNOGS DB")
                                                                   : QStringLiteral("InfluxDB");
}

void ForwardTarget::wake() {
    emit waitingChanged(m_queue.size());
    sendNext();
}

void ForwardTarget::sendNext() {
    if (m_reply != nullptr || m_retryTimer.isActive() || m_queue.empty()) {
        return;
    }
    m_inFlight = m_queue.front(m_singlesLeft > 0 ? 1 : m_settings.batchSize);
    if (m_inFlight.empty()) {
        retryLater(QStringLiteral("the queue file cannot be read: ") +
                       QString::fromStdString(m_queue.error()),
                   std::nullopt);
        return;
    }
    QNetworkRequest request(m_settings.url);
    request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    // A redirect would turn the post into a GET elsewhere; an answer we do not follow is
    // retried instead (the operator sees it in the status).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!m_settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_settings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    if (!m_settings.token.isEmpty()) {
        request.setRawHeader("Authorization", "Token " + m_settings.token.toUtf8());
    }
    QByteArray body;
    if (m_settings.kind == ForwardTargetSettings::Kind::Satnogs) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        body = QByteArray::fromStdString(
            formUrlEncode(satnogsFormFields(m_settings.station, m_inFlight.front())));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("text/plain; charset=utf-8"));
        body = QByteArray::fromStdString(m_points.lines(m_settings.stationTag, m_inFlight));
    }
    m_sslErrors.clear();
    m_answerBody.clear();
    m_reply = m_network.post(request, body);
    // Only the status and the start of an answer are ever needed (rejected.jsonl keeps
    // maxRejectedBody bytes): a peer that answers with hundreds of megabytes must not take them
    // into memory. What arrives is read at once and its start kept; once that start is complete
    // the rest is not fetched at all: the request ends there, with the status it had.
    m_reply->setReadBufferSize(answerReadBuffer);
    QNetworkReply* const reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply) {
            return;
        }
        keepAnswerStart(reply);
        if (m_answerBody.size() >= static_cast<qsizetype>(maxRejectedBody) &&
            !reply->isFinished()) {
            // Once, and from the event loop rather than inside Qt's own signal; what arrives
            // meanwhile is dropped like the rest.
            disconnect(reply, &QNetworkReply::readyRead, this, nullptr);
            connect(reply, &QNetworkReply::readyRead, reply, [reply] {
                char scrap[16 * 1024];
                while (reply->read(scrap, sizeof scrap) > 0) {
                }
            });
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors) {
            m_sslErrors << error.errorString();
        }
    });
}

void ForwardTarget::finished(QNetworkReply* reply) {
    if (reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    reply->deleteLater();
    // An answer cut short by us after its start (see sendNext) counts with its status.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    DeliveryAnswer answer;
    if (statusAttribute.isValid()) {
        answer.httpStatus = statusAttribute.toInt();
        if (reply->hasRawHeader("Retry-After")) {
            answer.retryAfter =
                parseRetryAfter(reply->rawHeader("Retry-After").toStdString(), nowMs());
        }
    }
    if (reply->isOpen() && m_answerBody.size() < static_cast<qsizetype>(maxRejectedBody)) {
        keepAnswerStart(reply);
    }
    const QByteArray body = std::exchange(m_answerBody, QByteArray());
    const std::vector<QueuedBeacon> sent = std::move(m_inFlight);
    m_inFlight.clear();
    // Told before the verdict's work, which may start the next request.
    const auto tellAnswered = qScopeGuard([this] { emit answered(); });

    switch (deliveryVerdict(answer)) {
    case DeliveryVerdict::Delivered:
        m_lastAnswer = QStringLiteral("HTTP %1 at %2").arg(*answer.httpStatus).arg(nowText());
        delivered(sent.size());
        break;
    case DeliveryVerdict::Rejected:
        m_lastAnswer = QStringLiteral("HTTP %1 at %2").arg(*answer.httpStatus).arg(nowText());
        if (sent.size() > 1) {
            // One bad point spoils a batch: send them singly to find it, the rest go through.
            m_singlesLeft = sent.size();
        } else {
            rejected(sent.front(), *answer.httpStatus, body);
        }
        break;
    case DeliveryVerdict::Retry: {
        const QString reason = answer.httpStatus ? QStringLiteral("HTTP %1").arg(*answer.httpStatus)
                                                 : transportReason(reply);
        m_lastAnswer = reason + QStringLiteral(" at ") + nowText();
        retryLater(reason, answer.retryAfter, answer.httpStatus.has_value());
        return;
    }
    }
    sendNext();
}

void ForwardTarget::delivered(size_t count) {
    if (!m_queue.removeFront(count)) {
        emit logLine(name() + QStringLiteral(": the queue cannot be updated: ") +
                         QString::fromStdString(m_queue.error()),
                     true);
    }
    m_failures = 0;
    m_delivered += count;
    m_singlesLeft -= std::min(m_singlesLeft, count);
    if (m_outage) {
        m_outage = false;
        m_recovering = true;
        m_deliveredSinceOutage = 0;
    }
    m_deliveredSinceOutage += count;
    emit waitingChanged(m_queue.size());
    endOutageIfDrained(false);
}

void ForwardTarget::rejected(const QueuedBeacon& beacon, int status, const QByteArray& body) {
    const std::string line =
        rejectedLine(name().toStdString(), beacon, status,
                     std::string_view(body.data(), static_cast<size_t>(body.size())));
    std::string error;
    if (!appendDurably(m_rejectedFile, line, error)) {
        // Never drop a beacon that is nowhere else: keep it and try again later.
        retryLater(QStringLiteral("HTTP %1, and rejected.jsonl cannot be written: %2")
                       .arg(status)
                       .arg(QString::fromStdString(error)),
                   std::nullopt, true);
        return;
    }
    m_queue.removeFront(1);
    m_failures = 0;
    ++m_rejected;
    m_singlesLeft -= std::min<size_t>(m_singlesLeft, 1);
    if (m_outage) {
        m_outage = false;
        m_recovering = true;
        m_deliveredSinceOutage = 0;
    }
    QString excerpt = QString::fromUtf8(body.left(200)).simplified();
    emit logLine(QStringLiteral("%1 rejected the beacon received %2 (HTTP %3%4); kept in %5")
                     .arg(name(), QString::fromStdString(isoTimestamp(beacon.receivedAtMs)))
                     .arg(status)
                     .arg(excerpt.isEmpty() ? QString() : QStringLiteral(": ") + excerpt)
                     .arg(QString::fromStdString(m_rejectedFile.filename().string())),
                 true);
    emit waitingChanged(m_queue.size());
    endOutageIfDrained(false);
}

void ForwardTarget::retryLater(const QString& reason,
                               std::optional<std::chrono::seconds> retryAfter, bool answered) {
    ++m_failures;
    if (!m_outage) {
        // A recovery that had not yet delivered the whole backlog ends here, so that every
        // outage is told once with its end.
        endOutageIfDrained(true);
        m_outage = true;
        // A server that answered was reached: the operator looks at the server, not the network.
        const QString what = answered
                                 ? QStringLiteral("%1 answered %2").arg(name(), reason)
                                 : QStringLiteral("%1 cannot be reached (%2)").arg(name(), reason);
        emit logLine(
            QStringLiteral("%1; %2 waiting, trying again").arg(what, beaconsText(m_queue.size())),
            true);
    }
    m_retryTimer.start(retryDelay(m_settings.schedule, m_failures, retryAfter));
}

void ForwardTarget::endOutageIfDrained(bool force) {
    if (m_recovering && (force || m_queue.empty())) {
        m_recovering = false;
        emit logLine(QStringLiteral("%1 reachable again, %2 delivered")
                         .arg(name(), beaconsText(m_deliveredSinceOutage)),
                     false);
    }
}

void ForwardTarget::keepAnswerStart(QNetworkReply* reply) {
    char scrap[16 * 1024];
    for (;;) {
        const qint64 got = reply->read(scrap, sizeof scrap);
        if (got <= 0) {
            return;
        }
        const qint64 room = static_cast<qint64>(maxRejectedBody) - m_answerBody.size();
        if (room > 0) {
            m_answerBody.append(scrap, std::min(got, room));
        }
    }
}

QString ForwardTarget::transportReason(QNetworkReply* reply) const {
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed without an answer");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no answer within %1 s")
            .arg(static_cast<double>(m_settings.timeout.count()) / 1000.0);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed") +
               (m_sslErrors.isEmpty() ? QString() : QStringLiteral(": ") + m_sslErrors.join("; "));
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("network down");
    default:
        break;
    }
    // Qt's own text names the address and, with it, a query that may hold credentials.
    return QStringLiteral("network error %1").arg(static_cast<int>(reply->error()));
}

} // namespace kavetra
