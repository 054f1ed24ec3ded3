/*
 * Fetches the element text over HTTP with Qt: at start, and then from a single-shot timer that
 * each outcome arms again. A request's bytes gather in m_answer as they arrive, with a size cap,
 * and finished() then checks the cap, the HTTP status and the element set before the copy is
 * replaced whole. Every failure goes through failed(), which logs once per run of failures,
 * reports the reason each time and arms the shorter retry. m_reply marks the request in flight, so
 * at most one runs at a time, and stop() drops it without letting its signals come back.
 */
#include "apps/station/ElementsFetch.h"

#include "core/config/UrlText.h"
#include "core/io/AtomicFile.h"
#include "core/io/SystemError.h"
#include "core/orbit/ElementSet.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace kavetra {

namespace {

// Qt's transfer timeout for each request; transportReason quotes it as seconds, 60000 / 1000 = 60
// s.
constexpr int transferTimeoutMs = 60000;

} // namespace

ElementsFetch::ElementsFetch(const std::string& url, std::filesystem::path copy,
                             std::uint32_t catalogueNumber, QObject* parent)
    : QObject(parent), m_url(QUrl(QString::fromStdString(url))), m_urlText(urlForMessages(url)),
      m_copy(std::move(copy)), m_catalogueNumber(catalogueNumber) {
    // Single-shot, so only one schedule exists: a success arms it with m_interval, a failure with
    // m_retry.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ElementsFetch::fetch);
}

ElementsFetch::~ElementsFetch() {
    // A reply still running is aborted with its signals cut off, so no finished() reaches an
    // object being destroyed.
    stop();
}

void ElementsFetch::setIntervals(std::chrono::milliseconds interval,
                                 std::chrono::milliseconds retry) {
    m_interval = interval;
    m_retry = retry;
}

void ElementsFetch::start() {
    fetch();
}

void ElementsFetch::stop() {
    m_timer->stop();
    if (m_reply != nullptr) {
        // m_reply is cleared first, so a later fetch() may start and a late readyRead finds its
        // reply no longer current; disconnecting before abort keeps the abort's finished signal
        // from running finished() and arming the timer again.
        QNetworkReply* const reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ElementsFetch::fetch() {
    // A timer shot while a request runs is dropped; that request's finished() arms the next one.
    if (m_reply != nullptr) {
        return;
    }
    QNetworkRequest request(m_url);
    request.setTransferTimeout(transferTimeoutMs);
    m_answer.clear();
    m_tooLarge = false;
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(64 * 1024);
    // The lambda keeps its own reply, so chunks of a reply that is no longer m_reply are ignored.
    connect(m_reply, &QNetworkReply::readyRead, this, [this, reply = m_reply] {
        if (reply != m_reply) {
            return;
        }
        m_answer += reply->readAll();
        // Once the answer passes 8 MB (8388608 bytes) the abort is queued, not called inside this
        // handler; m_tooLarge keeps it from being queued again for the chunks that still arrive.
        if (m_answer.size() > maxAnswerBytes && !m_tooLarge) {
            m_tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &ElementsFetch::finished);
}

void ElementsFetch::finished() {
    // Taking m_reply makes a second finished() for the same request a no-op.
    QNetworkReply* const reply = std::exchange(m_reply, nullptr);
    if (reply == nullptr) {
        return;
    }
    reply->deleteLater();
    // Checked first, because the aborted reply has no answer worth reading; 8388608 >> 20 gives "8
    // MB".
    if (m_tooLarge) {
        failed(QStringLiteral("the answer is larger than %1 MB").arg(maxAnswerBytes >> 20));
        return;
    }
    // Bytes that arrived after the last readyRead.
    m_answer += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came at all: refused, closed, timed out and the like.
    if (!status.isValid()) {
        failed(transportReason(reply));
        return;
    }
    if (status.toInt() != 200) {
        failed(QStringLiteral("HTTP %1").arg(status.toInt()));
        return;
    }
    const std::string text = m_answer.toStdString();
    m_answer.clear();
    // The answer must hold a good set of the satellite before it may replace the copy, so a bad
    // answer never overwrites the last good one.
    const orbit::ElementSetRead read = orbit::findElementSet(text, m_catalogueNumber);
    if (!read.ok()) {
        // The reader's words would quote the answer, which may echo the query's key back.
        failed(QStringLiteral("the answer holds no good element set of %1").arg(m_catalogueNumber));
        return;
    }
    if (const int error = replaceFile(m_copy, text); error != 0) {
        failed(QString::fromStdString("cannot keep its copy: " + fileErrorText(m_copy, error)));
        return;
    }
    // The return to working is logged only after a run of failures; problemChanged with an empty
    // text clears the problem in every case.
    if (m_failing) {
        m_failing = false;
        emit logLine(
            QString::fromStdString("the elements are fetched from TLE_URL " + m_urlText + " again"),
            false);
    }
    emit problemChanged({});
    emit fetched();
    m_timer->start(m_interval);
}

void ElementsFetch::failed(const QString& reason) {
    m_answer.clear();
    // Only the first failure of a run is logged; later ones only update the problem. With the
    // default retry of 1800000 ms the line says 1800000 / 60000.0 = 30 min.
    if (!m_failing) {
        m_failing = true;
        std::error_code error;
        // An error while checking counts as no copy, so the line then says that no passes come
        // until a fetch works.
        const bool kept = std::filesystem::exists(m_copy, error);
        emit logLine(
            QString::fromStdString("cannot fetch the elements from TLE_URL " + m_urlText + ": ") +
                reason +
                (kept ? QStringLiteral("; the last good set stays in use")
                      : QStringLiteral("; no passes until a fetch works")) +
                QStringLiteral(" (tried again every %1 min, told again when it works)")
                    .arg(m_retry.count() / 60000.0),
            true);
    }
    emit problemChanged(reason);
    m_timer->start(m_retry);
}

QString ElementsFetch::transportReason(const QNetworkReply* reply) {
    // Only our own words: Qt's texts name the address, and with it its query.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed without an answer");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("no answer within %1 s").arg(transferTimeoutMs / 1000);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirected too often, or from https to http");
    default:
        break;
    }
    // Any other error is named by the enum's number only.
    return QStringLiteral("network error %1").arg(static_cast<int>(reply->error()));
}

} // namespace kavetra
