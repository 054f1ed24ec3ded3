#pragma once

// A station with its web server, fed by kavetra-replay, as the web tests meet it.

#include "core/synthetic/SyntheticBeacons.h"
#include "support/StationRig.h"

#include <httplib.h>

#include <QFile>

#include <functional>
#include <memory>
#include <string>

namespace kavetra::stationtest {

// A station on `folders` that listens for HTTP on a free loopback port, and a replay that plays
// `count` made-up beacons, one every `interval` seconds.
struct WebStation {
    StationFolders folders;
    int httpPort = freeTcpPort();
    std::unique_ptr<Replay> replay;
    std::unique_ptr<StationProcess> station;
    int count = 0;

    // `prepare` runs on the folders before the station starts.
    WebStation(int beacons, const QString& interval, const std::string& moreConf = {},
               const std::function<void(StationFolders&)>& prepare = {},
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : count(beacons) {
        if (prepare) {
            prepare(folders);
        }
        const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
        writeText(source, synthetic::kissLog(beacons));
        replay = std::make_unique<Replay>(0, source,
                                          QStringList{QStringLiteral("--interval"), interval});
        const int port = replay->waitUntilListening();
        folders.writeConf(port, "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\n" +
                                    moreConf);
        station = std::make_unique<StationProcess>(folders, QStringList{}, environment);
    }

    // Waits until the web server answers; false when it never did.
    bool waitUntilServing() {
        return waitFor([this] {
                   if (!station->running()) {
                       return true;
                   }
                   httplib::Client client("127.0.0.1", httpPort);
                   client.set_connection_timeout(0, 200000);
                   const auto answer = client.Get("/healthz");
                   return static_cast<bool>(answer);
               }) &&
               station->running();
    }

    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", httpPort);
        client.set_connection_timeout(5);
        client.set_read_timeout(30);
        return client.Get(path, headers);
    }
};

// The peak resident memory of a process (VmHWM), in bytes; 0 when unknown.
inline long long peakResidentBytes(qint64 pid) {
    const std::string status = fileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoll(status.substr(at + 6)) * 1024;
}

} // namespace kavetra::stationtest
