#pragma once

#include "core/forward/DuplicateFilter.h"
#include "core/forward/ForwardQueue.h"
#include "live/ForwardTarget.h"
#include "core/receive/BeaconRoad.h"
#include "core/config/ConfigFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace kavetra {

// What tests and benchmarks change; the defaults are the operator's.
struct ForwardOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    RetrySchedule schedule;
    ForwardQueue::Limits limits;
    size_t influxBatchSize = 1000;
    std::chrono::milliseconds duplicateWindow = std::chrono::minutes(10);
};

// The forwarding targets that conf.ini turns on, each with its durable queue in the state
// folder (satnogs.queue, influxdb.queue; rejected.jsonl beside them). The live road hands every
// beacon to take() and calls commit() after each read: then the beacons are on disk and the
// targets are woken.
class ForwardService : public QObject, public BeaconListener {
    Q_OBJECT
public:
    ForwardService(const Configuration& configuration, std::filesystem::path stateFolder,
                   ForwardOptions options = {}, QObject* parent = nullptr);
    ~ForwardService() override;

    // Opens the queues and starts delivering what waits from before. What it found (beacons
    // taken over, a torn record dropped) and any target that cannot run go to logLine.
    void start();

    bool enabled() const { return !m_targets.empty(); }
    // Queues a received frame for every target, unless it repeats one received within the
    // duplicate window. False for a duplicate.
    bool take(std::string_view frame, std::chrono::system_clock::time_point receivedAt);
    // Makes every taken beacon durable and lets the targets send them. False when a queue could
    // not be synced (told in logLine).
    bool syncAndSend();

    // On the live road: every beacon is taken, and made durable after each read.
    void beaconReceived(const RoadBeacon& beacon) override {
        take(beacon.frame, beacon.receivedAt);
    }
    void commit() override { syncAndSend(); }

    const std::vector<std::unique_ptr<ForwardTarget>>& targets() const { return m_targets; }
    // "12 beacons waiting for SatNOGS DB" (and the same for InfluxDB, joined by "; "); empty
    // while nothing waits.
    QString waitingText() const;
    // One line per target: queue length, oldest waiting beacon, last answer.
    QStringList statusLines() const;

    // Keeps each target's last answer in `file` ("<target name>=<answer>" lines, replaced
    // whole, at most once a second), so that another program can show it.
    void setAnswerFile(std::filesystem::path file);
    // The answers kept in such a file, by target name.
    static std::map<std::string, std::string> readAnswerFile(const std::filesystem::path& file);

signals:
    // `problem` for what needs the operator's attention.
    void logLine(const QString& line, bool problem);
    void waitingChanged();

private:
    void addTarget(ForwardTargetSettings settings, const std::string& fileName);
    void writeAnswerFile();

    Configuration m_configuration;
    std::filesystem::path m_stateFolder;
    ForwardOptions m_options;
    DuplicateFilter m_duplicates;
    std::vector<std::unique_ptr<ForwardQueue>> m_queues;
    std::vector<std::unique_ptr<ForwardTarget>> m_targets;
    bool m_dirty = false;
    std::filesystem::path m_answerFile;
    QTimer m_answerTimer;
};

} // namespace kavetra
