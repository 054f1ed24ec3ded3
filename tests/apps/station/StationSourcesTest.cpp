// Several receivers into one station: KISS servers (kavetra-replay) and a serial TNC (a
// pseudo-terminal pair made by socat), merged into one road without duplicates.
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/StationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using stationtest::Process;
using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::waitFor;

std::string framesOf(const std::vector<int>& beacons) {
    std::string bytes;
    for (const int i : beacons) {
        bytes += synthetic::beaconFrame(synthetic::payload(i));
    }
    return bytes;
}

QString writeFrames(const StationFolders& folders, const char* name,
                    const std::vector<int>& beacons) {
    const QString path = folders.dir.filePath(QString::fromLatin1(name));
    stationtest::writeText(path, framesOf(beacons));
    return path;
}

// A serial TNC: socat makes a pseudo-terminal pair; the station opens `device`, the test writes
// what the TNC sends into `feed`. Stopped with SIGTERM, socat removes both links: the device is
// gone as an unplugged USB TNC is.
class PseudoTerminal {
public:
    explicit PseudoTerminal(const QString& folder)
        : device(folder + QStringLiteral("/tnc")), feed(folder + QStringLiteral("/feed")) {
        plugIn();
    }
    void plugIn() {
        m_socat = std::make_unique<Process>(
            QStringLiteral("socat"), QStringList{QStringLiteral("pty,raw,echo=0,link=") + device,
                                                 QStringLiteral("pty,raw,echo=0,link=") + feed});
        ASSERT_TRUE(waitFor([&] { return QFile::exists(device) && QFile::exists(feed); }, 10000))
            << "socat (Debian's socat) made no pseudo-terminals: " << m_socat->err().toStdString();
    }
    void unplug() {
        m_socat->signal(SIGTERM);
        ASSERT_TRUE(m_socat->waitForEnd());
        m_socat.reset();
    }
    void send(const std::string& bytes) {
        QFile file(feed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
    const QString device;
    const QString feed;

private:
    std::unique_ptr<Process> m_socat;
};

// The `rtc` of beacon i: what tells the JSON lines apart.
std::string rtcOf(int beacon) {
    return test::decodedRecord(synthetic::payload(beacon)).rtcText;
}

std::vector<std::string> sortedFrames(const std::string& bytes) {
    std::vector<std::string> frames = beaconFramesOfLog(bytes);
    std::ranges::sort(frames);
    return frames;
}

std::string statusFile(const StationFolders& folders) {
    return stationtest::fileBytes(folders.state + QStringLiteral("/status"));
}

TEST(StationSources, OverlappingReceiversLogEachBeaconOnceAndTellWhoHeardIt) {
    StationFolders folders;
    PseudoTerminal tnc(folders.dir.path());
    // 0-2 only on a, 3-5 on a and b, 6 only on b, 7-8 on b and the TNC, 9-10 only on the TNC.
    Replay a(0, writeFrames(folders, "a.kss", {0, 1, 2, 3, 4, 5}),
             {QStringLiteral("--interval"), QStringLiteral("0.05")});
    Replay b(0, writeFrames(folders, "b.kss", {3, 4, 5, 6, 7, 8}),
             {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int portA = a.waitUntilListening();
    const int portB = b.waitUntilListening();
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    folders.writeConf("TCP_SERVER = 127.0.0.1\r\nTCP_PORT = " + std::to_string(portA) +
                      "\r\nTCP_NAME = a\r\nKISS_SOURCE = tcp://127.0.0.1:" + std::to_string(portB) +
                      " name=b\r\nKISS_SOURCE = serial://" + tnc.device.toStdString() +
                      "?baud=38400 name=tnc\r\nJSON_LOG = YES\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("connected to tnc")))
        << station.err().toStdString();
    tnc.send(framesOf({7, 8, 9, 10}));
    ASSERT_TRUE(a.waitForEnd());
    ASSERT_TRUE(b.waitForEnd());
    ASSERT_TRUE(station.waitForBeacons(11)) << station.err().toStdString();
    // Every hearing counted (the copies of 7 and 8 may come after their beacons were logged).
    ASSERT_TRUE(waitFor([&] {
        return statusFile(folders).find("tnc (" + tnc.device.toStdString() + "): connected") !=
                   std::string::npos &&
               statusFile(folders).find(", 4 beacons heard today") != std::string::npos;
    }));
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.beaconsLogged(), 11) << station.err().toStdString();

    // The KISS log: each distinct beacon once.
    std::vector<std::string> expected;
    for (int i = 0; i <= 10; ++i) {
        expected.push_back(synthetic::beaconFrame(synthetic::payload(i)));
    }
    std::ranges::sort(expected);
    EXPECT_EQ(sortedFrames(folders.kissLog()), expected);

    // The JSON log: one line each, naming who heard it.
    const std::map<int, std::set<std::string>> heardBy = {
        {0, {"a"}},        {1, {"a"}},      {2, {"a"}},   {3, {"a", "b"}},
        {4, {"a", "b"}},   {5, {"a", "b"}}, {6, {"b"}},   {7, {"b", "tnc"}},
        {8, {"b", "tnc"}}, {9, {"tnc"}},    {10, {"tnc"}}};
    std::map<std::string, std::set<std::string>> byRtc;
    int lines = 0;
    const std::string json = folders.jsonLog();
    size_t from = 0;
    while (from < json.size()) {
        const size_t end = json.find('\n', from);
        const nlohmann::json line = nlohmann::json::parse(json.substr(from, end - from));
        from = end + 1;
        ++lines;
        const auto names = line.at("heard_by").get<std::vector<std::string>>();
        EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
        byRtc[line.at("rtc").get<std::string>()] = {names.begin(), names.end()};
    }
    EXPECT_EQ(lines, 11);
    for (const auto& [beacon, names] : heardBy) {
        EXPECT_EQ(byRtc[rtcOf(beacon)], names) << "beacon " << beacon;
    }

    // Per source: what it heard, first or not.
    const std::string status = statusFile(folders);
    EXPECT_NE(status.find("source=a (127.0.0.1:" + std::to_string(portA) + "): "),
              std::string::npos)
        << status;
    for (const auto& [name, count] : {std::pair<std::string, int>{"a", 6}, {"b", 6}, {"tnc", 4}}) {
        const QRegularExpression line(QStringLiteral("source=%1 [^\n]*, %2 beacons heard today")
                                          .arg(QString::fromStdString(name))
                                          .arg(count));
        EXPECT_TRUE(line.match(QString::fromStdString(status)).hasMatch()) << name << "\n"
                                                                           << status;
    }
}

// A KISS server that sends one byte a second: its frame takes a minute and a half.
class TrickleServer {
public:
    explicit TrickleServer(std::string bytes) : m_bytes(std::move(bytes)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_socket = m_server.nextPendingConnection();
            m_timer.start(1000);
        });
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_socket != nullptr && m_sent < m_bytes.size()) {
                m_socket->write(m_bytes.data() + m_sent, 1);
                ++m_sent;
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    size_t sent() const { return m_sent; }
    // The rest at once.
    void hurry() {
        m_timer.stop();
        m_socket->write(m_bytes.data() + m_sent, static_cast<qint64>(m_bytes.size() - m_sent));
        m_sent = m_bytes.size();
    }

private:
    std::string m_bytes;
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QTimer m_timer;
    size_t m_sent = 0;
};

// One source killed, slow, or its serial device gone and back: the others' beacons are logged
// as they come, and the lost one is taken up again.
TEST(StationSources, OneFailingSourceNeverStallsTheOthers) {
    for (const char* fault : {"killed", "slow", "device gone"}) {
        SCOPED_TRACE(fault);
        StationFolders folders;
        const std::string faultName(fault);
        PseudoTerminal tnc(folders.dir.path());
        TrickleServer slow(framesOf({50}));
        const int killedPort = stationtest::freeTcpPort();
        std::unique_ptr<Replay> killed;
        if (faultName == "killed") {
            killed = std::make_unique<Replay>(
                killedPort, writeFrames(folders, "k.kss", {40, 41, 42, 43, 44, 45, 46, 47, 48, 49}),
                QStringList{QStringLiteral("--interval"), QStringLiteral("0.2")});
            ASSERT_EQ(killed->waitUntilListening(), killedPort);
        }
        const std::string lost =
            faultName == "killed" ? "KISS_SOURCE = tcp://127.0.0.1:" + std::to_string(killedPort)
            : faultName == "slow" ? "KISS_SOURCE = tcp://127.0.0.1:" + std::to_string(slow.port())
                                  : "KISS_SOURCE = serial://" + tnc.device.toStdString();
        // The healthy source starts only once the fault is under way.
        const int goodPort = stationtest::freeTcpPort();
        folders.writeConf("TCP_SERVER = 127.0.0.1\r\nTCP_PORT = " + std::to_string(goodPort) +
                          "\r\nTCP_NAME = good\r\nTCP_RECONNECT = 1\r\n" + lost +
                          " name=lost\r\nDUPLICATE_WINDOW = 5\r\n");
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForText(QStringLiteral("connected to lost")))
            << station.err().toStdString();
        if (faultName == "killed") {
            ASSERT_TRUE(station.waitForBeacons(1));
            killed->signal(SIGKILL);
            ASSERT_TRUE(killed->waitForEnd());
        } else if (faultName == "device gone") {
            tnc.unplug();
        }
        if (faultName != "slow") {
            ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from lost")))
                << station.err().toStdString();
        }
        const int before = station.beaconsLogged();
        Replay good(goodPort, writeFrames(folders, "g.kss", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                    {QStringLiteral("--interval"), QStringLiteral("0.02")});
        ASSERT_EQ(good.waitUntilListening(), goodPort);
        ASSERT_TRUE(station.waitForBeacons(before + 10)) << station.err().toStdString();
        // Logged while the slow frame was still coming: nobody waited for it.
        if (faultName == "slow") {
            EXPECT_LT(slow.sent(), framesOf({50}).size());
            slow.hurry();
        } else if (faultName == "killed") {
            killed = std::make_unique<Replay>(killedPort, writeFrames(folders, "k2.kss", {50}),
                                              QStringList{});
            ASSERT_EQ(killed->waitUntilListening(), killedPort);
        } else {
            tnc.plugIn();
            ASSERT_TRUE(station.waitForText(QStringLiteral("connected to lost"), 2))
                << station.err().toStdString();
            tnc.send(framesOf({50}));
        }
        // The lost source is back: its beacon is logged too.
        ASSERT_TRUE(station.waitForBeacons(before + 11, 60000)) << station.err().toStdString();
        EXPECT_TRUE(station.err().contains(QStringLiteral("from lost, logged")))
            << station.err().toStdString();
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
    }
}

} // namespace
} // namespace kavetra
