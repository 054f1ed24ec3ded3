#pragma once

// An InfluxDB 1.x server (Debian's influxd) for a test: its own configuration, free loopback
// ports and data folders in a temporary folder; stopped by its process id.

#include "support/ForwardTestPeer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavetra::test {

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct HttpResult {
    int status = 0;
    QByteArray body;
};

inline HttpResult call(QNetworkAccessManager& network, const QString& url,
                       const QByteArray& post = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = post.isNull() ? network.get(request) : network.post(request, post);
    waitFor([reply] { return reply->isFinished(); }, 30000);
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll()};
    reply->deleteLater();
    return result;
}

class InfluxServer {
public:
    // Empty when influxd is not installed.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("influxd")); }

    explicit InfluxServer(const QString& folder) : m_httpPort(freePort()) {
        const QString config = folder + QStringLiteral("/influxdb.conf");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        QTextStream(&file) << "reporting-disabled = true\n"
                           << "bind-address = \"127.0.0.1:" << freePort() << "\"\n"
                           << "[meta]\n  dir = \"" << folder << "/meta\"\n"
                           << "[data]\n  dir = \"" << folder << "/data\"\n"
                           << "  wal-dir = \"" << folder << "/wal\"\n"
                           << "  query-log-enabled = false\n"
                           << "[retention]\n  enabled = false\n"
                           << "[monitor]\n  store-enabled = false\n"
                           << "[continuous_queries]\n  enabled = false\n"
                           << "[http]\n  enabled = true\n"
                           << "  bind-address = \"127.0.0.1:" << m_httpPort << "\"\n"
                           << "  log-enabled = false\n";
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(folder + QStringLiteral("/influxd.log"));
        m_process.start(program(), {QStringLiteral("-config"), config});
    }
    ~InfluxServer() {
        // Stopped by its own process id, never by name: other InfluxDBs may run here.
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    QString url(const QString& pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(pathAndQuery);
    }
    bool waitUntilUp(QNetworkAccessManager& network) {
        return waitFor(
            [&] {
                return m_process.state() == QProcess::Running &&
                       call(network, url(QStringLiteral("/ping"))).status == 204;
            },
            60000);
    }
    // The database "kavetra" that the tests write into; true when InfluxDB made it.
    bool createDatabase(QNetworkAccessManager& network) const {
        return call(network, url(QStringLiteral("/query")), "q=CREATE+DATABASE+kavetra").status ==
               200;
    }
    // Reads every point of the measurement back, times in milliseconds.
    QString selectAllUrl() const {
        return url(QStringLiteral("/query?db=kavetra&epoch=ms&q=")) +
               QUrl::toPercentEncoding(QStringLiteral("SELECT * FROM kavetra"));
    }

private:
    quint16 m_httpPort;
    QProcess m_process;
};

// Where a column of a /query answer's series stands; a test failure when it has none.
inline size_t columnIndex(const nlohmann::json& columns, const std::string& name) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == name) {
            return i;
        }
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

} // namespace kavetra::test
