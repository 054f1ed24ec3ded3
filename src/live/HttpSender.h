#pragma once

#include "live/ForwardTarget.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

namespace kavetra {

// The HTTP half of a sender: one POST per request to the target's address, with the
// description's content type and the body the target's sender makes. TLS trusts TLS_CA_FILE's
// authorities besides the system's; a redirect is not followed; only the status and the start of
// an answer are read.
class HttpSender : public ForwardTarget {
    Q_OBJECT
public:
    ~HttpSender() override;

protected:
    // `token`, when not empty, is sent as "Authorization: Token <token>" and never shown.
    HttpSender(const ForwardTargetDescription& description, const SenderContext& context, QUrl url,
               QString token, QObject* parent = nullptr);

    // The body of one request carrying `beacons`.
    virtual QByteArray body(const std::vector<QueuedBeacon>& beacons) = 0;

private:
    void send(const std::vector<QueuedBeacon>& beacons) override;
    void cancel() override;
    void readAnswer(QNetworkReply* reply);
    void finished(QNetworkReply* reply);
    QString transportReason(QNetworkReply* reply) const;
    // Reads what the answer holds so far, keeping its first maxRejectedBody bytes.
    void keepAnswerStart(QNetworkReply* reply);

    QUrl m_url;
    QString m_token;
    QList<QSslCertificate> m_extraCaCertificates;
    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    QStringList m_sslErrors;
    QByteArray m_answerBody;
};

} // namespace kavetra
