#pragma once

// Debian's MQTT broker (mosquitto) for a test: its own configuration, password file and ACL in
// the test's folder, a free loopback port, TLS with a test authority made by openssl when asked;
// started and stopped by its process id. MqttSubscriber reads what it passes on, through
// Debian's mosquitto_sub.

#include "support/QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <csignal>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace kavetra::test {

// A user of the test broker who may read and write everything: the tests' subscriber.
inline const QString testerUser = QStringLiteral("tester");
inline const QString testerPassword = QStringLiteral("tester-secret-1");

class MosquittoServer {
public:
    struct Options {
        // Users and passwords besides the tester; none: anybody may connect.
        std::map<QString, QString> users;
        // ACL lines for the users (the tester's own line is added); empty: no ACL.
        QString acl;
        // A TLS listener with a certificate for this host name made by a test authority.
        QString tlsHost;
        bool persistence = false;
    };

    // Empty when mosquitto is not installed.
    static QString program() {
        return QStandardPaths::findExecutable(
            QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    MosquittoServer(const QString& folder, Options options)
        : m_folder(folder), m_options(std::move(options)), m_port(qttest::freeTcpPort()) {
        if (!m_options.tlsHost.isEmpty() && !makeCertificates()) {
            return;
        }
        writeConfiguration();
        start();
    }
    ~MosquittoServer() { stop(); }
    MosquittoServer(const MosquittoServer&) = delete;
    MosquittoServer& operator=(const MosquittoServer&) = delete;

    // Starts the broker on its port (again); true once it takes connections.
    bool start() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_folder + QStringLiteral("/mosquitto.log"),
                                        QIODevice::Append);
        m_process.start(program(), {QStringLiteral("-c"), configFile()});
        return qttest::waitFor(
            [this] {
                if (m_process.state() != QProcess::Running) {
                    return false;
                }
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
                return probe.waitForConnected(200);
            },
            20000);
    }
    // Stopped by its process id, never by name: other brokers may run here.
    void stop() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    // Makes it read its password file and ACL again.
    void reload() { ::kill(static_cast<pid_t>(m_process.processId()), SIGHUP); }
    bool running() const { return m_process.state() == QProcess::Running; }

    int port() const { return m_port; }
    std::string url() const {
        return (m_options.tlsHost.isEmpty() ? "mqtt://127.0.0.1:" : "mqtts://127.0.0.1:") +
               std::to_string(m_port);
    }
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString log() const {
        return QString::fromStdString(
            qttest::fileBytes(m_folder + QStringLiteral("/mosquitto.log")));
    }

    // Sets a user's password (adds the user), in the file the broker reads at start or reload().
    bool setPassword(const QString& user, const QString& password) {
        QStringList arguments{QStringLiteral("-b")};
        if (!QFile::exists(passwordFile())) {
            arguments.prepend(QStringLiteral("-c"));
        }
        arguments << passwordFile() << user << password;
        return run(QStringLiteral("mosquitto_passwd"), arguments);
    }
    void setAcl(const QString& acl) {
        QFile file(m_folder + QStringLiteral("/acl"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(("user " + testerUser + "\ntopic readwrite #\n\n" + acl).toUtf8());
        }
    }

private:
    QString configFile() const { return m_folder + QStringLiteral("/mosquitto.conf"); }
    QString passwordFile() const { return m_folder + QStringLiteral("/passwords"); }

    static bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    bool makeCertificates() {
        const QString ca = caFile();
        const QString caKey = m_folder + QStringLiteral("/ca.key");
        const QString key = m_folder + QStringLiteral("/server.key");
        const QString request = m_folder + QStringLiteral("/server.csr");
        const QString extensions = m_folder + QStringLiteral("/server.ext");
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly)) {
            return false;
        }
        ext.write(("subjectAltName=DNS:" + m_options.tlsHost + "\n").toUtf8());
        ext.close();
        const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
        return run("openssl",
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", caKey,
                    "-out", ca, "-days", "2", "-subj", "/CN=kavetra test authority"}) &&
               run("openssl", {"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", key,
                               "-out", request, "-subj", "/CN=" + m_options.tlsHost}) &&
               run("openssl",
                   {"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                    "-out", m_folder + "/server.pem", "-days", "2", "-extfile", extensions});
    }

    void writeConfiguration() {
        QString text = QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
        if (!m_options.tlsHost.isEmpty()) {
            text += "cafile " + caFile() + "\ncertfile " + m_folder + "/server.pem\nkeyfile " +
                    m_folder + "/server.key\n";
        }
        text += QStringLiteral("log_dest stdout\nlog_type error\nlog_type warning\n"
                               "log_type notice\nlog_type information\n");
        // As root it would switch to the user "mosquitto", who cannot read the test's folder.
        if (::getuid() == 0) {
            text += QStringLiteral("user root\n");
        }
        if (m_options.persistence) {
            text += "persistence true\npersistence_location " + m_folder + "/\n";
        } else {
            text += QStringLiteral("persistence false\n");
        }
        if (m_options.users.empty()) {
            text += QStringLiteral("allow_anonymous true\n");
        } else {
            setPassword(testerUser, testerPassword);
            for (const auto& [user, password] : m_options.users) {
                setPassword(user, password);
            }
            text += "allow_anonymous false\npassword_file " + passwordFile() + "\n";
        }
        if (!m_options.acl.isEmpty()) {
            setAcl(m_options.acl);
            text += "acl_file " + m_folder + "/acl\n";
        }
        QFile file(configFile());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
        }
    }

    QString m_folder;
    Options m_options;
    int m_port;
    QProcess m_process;
};

// One message as mosquitto_sub passed it on.
struct ReceivedMessage {
    std::string topic;
    bool retained = false;
    std::string payload;
};

// mosquitto_sub on a topic filter (MQTT 5, QoS 1) as the tester; every message it prints is
// kept. Payloads must not hold a line end (ours never do).
class MqttSubscriber {
public:
    MqttSubscriber(const MosquittoServer& server, const QString& filter,
                   const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(server.port()),
                              QStringLiteral("-V"), QStringLiteral("5"),
                              QStringLiteral("-q"), QStringLiteral("1"),
                              QStringLiteral("-u"), testerUser,
                              QStringLiteral("-P"), testerPassword,
                              QStringLiteral("-t"), filter,
                              QStringLiteral("-t"), QStringLiteral("test/probe"),
                              QStringLiteral("-F"), QStringLiteral("%t\t%r\t%p")};
        if (server.url().starts_with("mqtts")) {
            arguments << QStringLiteral("--cafile") << server.caFile();
        }
        arguments << extra;
        m_process.start(QStringLiteral("mosquitto_sub"), arguments);
        m_port = server.port();
    }
    ~MqttSubscriber() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // True once a probe published now comes back: the subscription is in place (again, after
    // the broker restarted: mosquitto_sub connects and subscribes again by itself).
    bool waitUntilSubscribed() {
        read();
        m_probed = false;
        return qttest::waitFor(
            [this] {
                QProcess::execute(
                    QStringLiteral("mosquitto_pub"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(m_port), QStringLiteral("-u"), testerUser,
                     QStringLiteral("-P"), testerPassword, QStringLiteral("-t"),
                     QStringLiteral("test/probe"), QStringLiteral("-m"), QStringLiteral("probe")});
                return qttest::waitFor([this] { return read() > 0 && m_probed; }, 300);
            },
            20000);
    }

    // Reads what arrived; the number of messages kept so far (probes left out).
    size_t read() {
        m_buffer += m_process.readAllStandardOutput().toStdString();
        for (size_t end = m_buffer.find('\n'); end != std::string::npos;
             end = m_buffer.find('\n')) {
            const std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            const size_t tab1 = line.find('\t');
            const size_t tab2 = line.find('\t', tab1 + 1);
            if (tab1 == std::string::npos || tab2 == std::string::npos) {
                continue;
            }
            ReceivedMessage message{line.substr(0, tab1), line.substr(tab1 + 1, 1) == "1",
                                    line.substr(tab2 + 1)};
            if (message.topic == "test/probe") {
                m_probed = true;
                continue;
            }
            m_messages.push_back(std::move(message));
        }
        return m_messages.size() + (m_probed ? 1 : 0);
    }
    // The messages on one topic, oldest first.
    std::vector<ReceivedMessage> on(const std::string& topic) {
        read();
        std::vector<ReceivedMessage> found;
        for (const ReceivedMessage& message : m_messages) {
            if (message.topic == topic) {
                found.push_back(message);
            }
        }
        return found;
    }
    const std::vector<ReceivedMessage>& messages() {
        read();
        return m_messages;
    }

private:
    QProcess m_process;
    int m_port = 0;
    std::string m_buffer;
    bool m_probed = false;
    std::vector<ReceivedMessage> m_messages;
};

// The retained messages under a topic filter now, by topic (read by a short-lived
// mosquitto_sub).
inline std::map<std::string, std::string> retainedMessages(const MosquittoServer& server,
                                                           const QString& filter) {
    QProcess process;
    QStringList arguments{QStringLiteral("-h"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"),
                          QString::number(server.port()),
                          QStringLiteral("-u"),
                          testerUser,
                          QStringLiteral("-P"),
                          testerPassword,
                          QStringLiteral("-t"),
                          filter,
                          QStringLiteral("--retained-only"),
                          QStringLiteral("-W"),
                          QStringLiteral("1"),
                          QStringLiteral("-F"),
                          QStringLiteral("%t\t%p")};
    if (server.url().starts_with("mqtts")) {
        arguments << QStringLiteral("--cafile") << server.caFile();
    }
    process.start(QStringLiteral("mosquitto_sub"), arguments);
    process.waitForFinished(20000);
    std::map<std::string, std::string> retained;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0) {
            retained[line.left(tab).toStdString()] = line.mid(tab + 1).toStdString();
        }
    }
    return retained;
}

} // namespace kavetra::test
