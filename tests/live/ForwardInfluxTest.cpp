// Forwarding into a real InfluxDB 1.x (Debian's influxdb package), started for the test on free
// loopback ports with its data in a temporary folder.

#include "ForwardTestPeer.h"
#include "SyntheticBeacons.h"
#include "forward/ChannelKeys.h"
#include "live/ForwardService.h"
#include "model/BeaconDecoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct HttpResult {
    int status = 0;
    QByteArray body;
};

HttpResult call(QNetworkAccessManager& network, const QString& url, const QByteArray& post = {}) {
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

private:
    quint16 m_httpPort;
    QProcess m_process;
};

TEST(ForwardInflux, PointsWrittenThroughTheForwarderReadBackAsTheDecodedValues) {
    if (InfluxServer::program().isEmpty()) {
        GTEST_SKIP() << "influxd is not installed (Debian package influxdb; tools/setup.sh "
                        "installs it)";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QNetworkAccessManager network;
    InfluxServer influx(folder.path());
    ASSERT_TRUE(influx.waitUntilUp(network)) << "influxd did not answer on /ping";
    ASSERT_EQ(call(network, influx.url(QStringLiteral("/query")), "q=CREATE+DATABASE+kavetra")
                  .status,
              200);

    Configuration configuration;
    // Without precision=ms: the forwarder must add it, or the points would land in 1970.
    configuration.influxUrl = influx.url(QStringLiteral("/write?db=kavetra")).toStdString();
    configuration.influxToken = "any-token";
    configuration.callsign = "DL0ABC";
    ForwardOptions options;
    options.timeout = 20s;
    options.schedule.initial = 50ms;
    options.schedule.maximum = 500ms;
    options.influxBatchSize = 3;
    ForwardService service(configuration,
                           std::filesystem::path(folder.path().toStdString()) / "state", options);
    QStringList log;
    QObject::connect(&service, &ForwardService::logLine, [&log](const QString& line) { log << line; });
    service.start();
    const int count = 7;
    const std::int64_t firstMs = 1797130900123;
    for (int i = 0; i < count; ++i) {
        service.take("\x01\x02" + synthetic::payload(i),
                     std::chrono::system_clock::time_point(std::chrono::milliseconds(firstMs + i * 1000)));
    }
    ASSERT_TRUE(service.syncAndSend());
    ASSERT_TRUE(waitFor([&] { return service.targets()[0]->queue().empty(); }))
        << log.join('\n').toStdString();
    EXPECT_EQ(service.targets()[0]->deliveredCount(), static_cast<unsigned long long>(count));

    const HttpResult result = call(
        network, influx.url(QStringLiteral("/query?db=kavetra&epoch=ms&q=") +
                            QUrl::toPercentEncoding(QStringLiteral("SELECT * FROM kavetra"))));
    ASSERT_EQ(result.status, 200) << result.body.toStdString();
    const auto json = nlohmann::json::parse(result.body.toStdString());
    const auto& series = json["results"][0]["series"][0];
    const auto& columns = series["columns"];
    const auto column = [&columns](const std::string& name) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no column " << name;
        return size_t{0};
    };
    ASSERT_EQ(series["values"].size(), static_cast<size_t>(count)) << result.body.toStdString();
    for (int i = 0; i < count; ++i) {
        const auto& row = series["values"][static_cast<size_t>(i)];
        EXPECT_EQ(row[column("time")], firstMs + i * 1000);
        EXPECT_EQ(row[column("station")], "DL0ABC");
        EXPECT_EQ(row[column("flags")], static_cast<unsigned char>(synthetic::payload(i)[4]));

        RecordStore store;
        std::string receiveTime;
        DiagnosticLog diagnostics(0);
        ReadingContext context{store, receiveTime, diagnostics};
        ASSERT_EQ(decodeBeacon(synthetic::payload(i), context), DecodeStatus::Complete);
        for (int c = 0; c < channelCount; ++c) {
            EXPECT_EQ(row[column(std::string(channelKey(c)))].get<double>(),
                      store.recordAt(1).channelValues[static_cast<size_t>(c)])
                << i << " " << channelKey(c);
        }
    }
}

} // namespace
} // namespace kavetra
