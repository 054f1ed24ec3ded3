#include "live/HttpSender.h"

#include "core/forward/RejectedLog.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>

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

} // namespace

HttpSender::HttpSender(const ForwardTargetDescription& description, const SenderContext& context,
                       QUrl url, QString token, QObject* parent)
    : ForwardTarget(description, context, parent), m_url(std::move(url)), m_token(std::move(token)),
      m_extraCaCertificates(context.extraCaCertificates) {
    connect(&m_network, &QNetworkAccessManager::finished, this, &HttpSender::finished);
}

HttpSender::~HttpSender() {
    cancel();
}

void HttpSender::cancel() {
    if (m_reply != nullptr) {
        // Its beacons stay in the queue and go out after the next start.
        QNetworkReply* const reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpSender::send(const std::vector<QueuedBeacon>& beacons) {
    QNetworkRequest request(m_url);
    request.setTransferTimeout(static_cast<int>(timeout().count()));
    // A redirect would turn the post into a GET elsewhere; an answer we do not follow is
    // retried instead (the operator sees it in the status).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!m_extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    if (!m_token.isEmpty()) {
        request.setRawHeader("Authorization", "Token " + m_token.toUtf8());
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray::fromStdString(std::string(description().contentType)));
    m_sslErrors.clear();
    m_answerBody.clear();
    m_reply = m_network.post(request, body(beacons));
    // Only the status and the start of an answer are ever needed (rejected.jsonl keeps
    // maxRejectedBody bytes): a peer that answers with hundreds of megabytes must not take them
    // into memory. What arrives is read at once and its start kept (readAnswer); once that
    // start is complete the rest is not fetched at all: the request ends there, with the status
    // it had.
    m_reply->setReadBufferSize(answerReadBuffer);
    connect(m_reply, &QNetworkReply::readyRead, this,
            [this, reply = m_reply] { readAnswer(reply); });
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors) {
            m_sslErrors << error.errorString();
        }
    });
}

void HttpSender::readAnswer(QNetworkReply* reply) {
    if (reply != m_reply) {
        return;
    }
    keepAnswerStart(reply);
    if (m_answerBody.size() >= static_cast<qsizetype>(maxRejectedBody) && !reply->isFinished()) {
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
}

void HttpSender::finished(QNetworkReply* reply) {
    if (reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    reply->deleteLater();
    // An answer cut short by us after its start (see send()) counts with its status.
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
    const QString reason = answer.httpStatus ? QStringLiteral("HTTP %1").arg(*answer.httpStatus)
                                             : transportReason(reply);
    finish(answer, reason, std::exchange(m_answerBody, QByteArray()));
}

void HttpSender::keepAnswerStart(QNetworkReply* reply) {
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

QString HttpSender::transportReason(QNetworkReply* reply) const {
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
            .arg(static_cast<double>(timeout().count()) / 1000.0);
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
