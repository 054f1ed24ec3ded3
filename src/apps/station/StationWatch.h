#pragma once

#include "apps/station/StatusServer.h"
#include "core/config/ListenAddress.h"
#include "core/receive/BeaconRoad.h"
#include "core/watch/StationSnapshot.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace kavetra {

class ForwardService;
class LiveRoad;
class SystemdNotifier;

// The station seen from outside: it follows the road, the connection and the forwarding,
// publishes a snapshot of them after every read and change for the web server (when one is
// asked for), and keeps systemd told. It listens last on the road, so what it tells of a beacon
// is on disk.
class StationWatch : public QObject, public BeaconListener {
    Q_OBJECT
public:
    struct Parts {
        LiveRoad* road = nullptr;
        // The sources as the page names them ("127.0.0.1:8001", "roof (10.0.0.5:8001), ...").
        std::string server;
        ForwardService* forwarding = nullptr;
        std::string callsign;
        std::string version;
        std::string logFolder;
        // conf.ini's HTTP_HOSTS (see HostCheck).
        std::vector<std::string> httpHosts;
    };

    StationWatch(Parts parts, QObject* parent = nullptr);
    ~StationWatch() override;

    // Reads the logs' history and, with an address, starts the web server; an empty text, or
    // why it cannot listen. The station runs on without its page then: the address is tried
    // again every listenRetryMs, and pageListening() tells when it works.
    std::string start(const std::optional<ListenAddress>& address);
    static constexpr int listenRetryMs = 5000;
    // The station runs: READY=1.
    void ready();
    // The station ends: STOPPING=1, and the web server's clients are let go.
    void stop();

    // The port the web server listens on; 0 without one.
    int port() const { return m_server ? m_server->port() : 0; }

    // The newest snapshot (published at least every second); none before start().
    std::shared_ptr<const StationSnapshot> latest() const { return m_latest; }

    // What the station knows beyond its parts: how often it started, the JSON log's failure
    // (empty: it writes), why the KISS connection ended and when the next attempt comes.
    void setStarts(long long starts, long long uncleanStops);
    void setJsonLogProblem(std::string problem, long long waiting);
    void setConnectionDetail(std::string reason, std::optional<std::int64_t> nextAttemptMs);
    // The satellite's passes (PassWatch): shown from the next snapshot on.
    void setSky(const SkySnapshot& sky) { m_base.sky = sky; }

    void beaconReceived(const RoadBeacon& beacon) override;
    void commit() override;
    void heardAgain(const HeardAgain& heard) override;

    // A station with several sources shows each (in the road's order).
    void setSources(std::vector<SourceSnapshot> sources);
    // Source `source`'s connection began or ended (or an attempt failed, `reason`) at `atMs`.
    void sourceChanged(int source, bool connected, std::int64_t atMs, std::string reason);

    // The KISS server's connection began or ended (or an attempt failed) at `atMs`: the moment
    // the station's status file tells too, so that both say the same.
    void connectionChanged(bool connected, std::int64_t atMs);

signals:
    // The status page listens at last, after its address had been taken.
    void pageListening();

private:
    void publish();
    std::string listen();
    void retryListen();
    std::int64_t nowMs() const;
    void countBeacon(std::int64_t ms);
    void countHeard(int source, std::int64_t ms);

    Parts m_parts;
    std::unique_ptr<StatusServer> m_server;
    std::optional<ListenAddress> m_address;
    QTimer* m_listenRetry = nullptr;
    std::shared_ptr<const StationSnapshot> m_latest;
    std::int64_t m_freeMeasuredMs = 0;
    SystemdNotifier* m_systemd = nullptr;
    QTimer* m_tick = nullptr;
    // What the snapshot carries beyond what the parts can say at any time.
    StationSnapshot m_base;
    bool m_everConnected = false;
    std::vector<bool> m_sourceEverConnected;
    bool m_ready = false;
    bool m_toldConnected = false;
    std::vector<std::string> m_beaconLines;
};

} // namespace kavetra
