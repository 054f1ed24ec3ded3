#pragma once

// Debian's Prometheus, started by a test on a free loopback port with its data in a temporary
// folder, scraping one target every second; stopped by its process id when the test ends.

#include "support/QtTestSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace kavetra::prometheustest {

class PrometheusServer {
public:
    // Scrapes http://127.0.0.1:<targetPort>/metrics as job "kavetra".
    explicit PrometheusServer(int targetPort) : m_port(qttest::freeTcpPort()) {
        const QString config = m_dir.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("global:\n"
                                  "  scrape_interval: 1s\n"
                                  "  evaluation_interval: 1s\n"
                                  "scrape_configs:\n"
                                  "  - job_name: kavetra\n"
                                  "    static_configs:\n"
                                  "      - targets: ['127.0.0.1:%1']\n")
                       .arg(targetPort)
                       .toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.start(program(),
                        {QStringLiteral("--config.file=") + config,
                         QStringLiteral("--storage.tsdb.path=") + m_dir.filePath("data"),
                         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
    }
    ~PrometheusServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // SIGTERM to its process id
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    static QString program() {
        return QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    std::string output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

    // The value of an instant query's single sample; none while there is none (or no answer).
    std::optional<double> query(const std::string& promql) {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        const auto answer =
            client.Get("/api/v1/query", httplib::Params{{"query", promql}}, httplib::Headers{});
        if (!answer || answer->status != 200) {
            return std::nullopt;
        }
        const nlohmann::json body = nlohmann::json::parse(answer->body, nullptr, false);
        if (body.is_discarded() || body["data"]["result"].size() != 1) {
            return std::nullopt;
        }
        return std::stod(body["data"]["result"][0]["value"][1].get<std::string>());
    }

    // Waits until the query's value is `expected`; the last value seen.
    std::optional<double> waitForValue(const std::string& promql, double expected,
                                       int timeoutMs = 60000) {
        std::optional<double> value;
        qttest::waitFor(
            [&] {
                value = query(promql);
                if (value == expected) {
                    return true;
                }
                QThread::msleep(200);
                return !running();
            },
            timeoutMs);
        return value;
    }

private:
    QTemporaryDir m_dir;
    int m_port;
    QProcess m_process;
};

} // namespace kavetra::prometheustest
