#pragma once

#include "core/config/ConfigFile.h"
#include "core/forward/ForwardQueue.h"
#include "core/forward/RepeatedFrameFilter.h"
#include "core/receive/BeaconRoad.h"
#include "core/receive/DailyLogCatchUp.h"
#include "core/receive/LoggedBeacons.h"
#include "live/ForwardTarget.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace kavetra {

struct ForwardSenderEntry;

// What tests and benchmarks change; the defaults are the operator's.
struct ForwardOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    RetrySchedule schedule;
    // The queues' bounds; nothing for each target's own (its description's).
    std::optional<ForwardQueue::Limits> limits;
    // Beacons per request at most; 0 for each target's own.
    size_t maxBatch = 0;
    std::chrono::milliseconds duplicateWindow = std::chrono::minutes(10);
};

// The forwarding targets that conf.ini turns on (see ForwardSenders.h), each with its durable
// queue in the state folder (<target>.queue; rejected.jsonl beside them). The live road hands
// every beacon to take() and calls commit() after each read: then the beacons are on disk and
// the targets are woken.
class ForwardService : public QObject, public BeaconListener, public DailyLogFollower {
    Q_OBJECT
public:
    ForwardService(const Configuration& configuration, std::filesystem::path stateFolder,
                   ForwardOptions options = {}, QObject* parent = nullptr);
    ~ForwardService() override;

    // Opens the queues and starts delivering what waits from before. What it found (beacons
    // taken over, a torn record dropped) and any target that cannot run go to logLine.
    void start();
    // The program ends: nothing more is sent, a request in flight is dropped, and what waits
    // for the next start is told (logLine).
    void stop();

    bool enabled() const { return !m_targets.empty(); }
    // Whether conf.ini turns any target on.
    static bool anyTarget(const Configuration& configuration);

    // The daily KISS log is the record of what was received: at start, before the first live
    // beacon, it is read back over catchUpWindow (further back where damage in a queue needs
    // it), oldest first, and every beacon goes to catchUp(). Each one feeds the duplicate
    // memory, so that "forwarded once within the window" holds across a restart or a kill; one
    // that a queue lacks (newer than the newest record the queue took, any when the queue file
    // was lost, or one that damage in the queue may have taken) goes into that queue, unless it
    // is a duplicate. A beacon may so be delivered twice, never lost.
    bool wantsCatchUp() const override { return enabled(); }
    std::optional<std::int64_t> catchUpFromMs() const override;
    void catchUp(const LoggedBeacon& beacon) override;
    // Makes what catchUp() queued durable, tells it (logLine) and lets the targets send.
    void finishCatchUp() override;
    // The whole catch-up with the daily logs of `logFolder`, for a program whose logs nothing
    // else follows.
    LoggedBeaconsRead catchUpWithDailyLog(const std::filesystem::path& logFolder,
                                          std::int64_t nowMs);
    static constexpr std::chrono::hours catchUpWindow = kavetra::catchUpWindow;

    // Queues a received frame for every target, unless it repeats one received within the
    // duplicate window. False for a duplicate. `indexInMillisecond` tells the beacons of one
    // millisecond apart (see RoadBeacon).
    bool take(std::string_view frame, std::chrono::system_clock::time_point receivedAt,
              int indexInMillisecond = 0);
    // Makes every taken beacon durable and lets the targets send them. False when a queue could
    // not be synced (told in logLine, once per episode).
    bool syncAndSend();

    // On the live road: every beacon is taken, and made durable after each read.
    void beaconReceived(const RoadBeacon& beacon) override {
        take(beacon.frame, beacon.receivedAt, beacon.indexInMillisecond);
    }
    void commit() override { syncAndSend(); }

    const std::vector<std::unique_ptr<ForwardTarget>>& targets() const { return m_targets; }
    // Beacons of target `index` that its queue file could not take (a full or failing state
    // folder): they wait here, in order, and go into the queue before any newer one.
    size_t unqueuedCount(size_t index) const { return m_queueStates[index].unqueued.size(); }
    // Tries again what a failing queue could not do: the beacons that wait for it, its sync,
    // its progress (a timer does it every retryInterval while a queue fails); false when some
    // queue still fails.
    bool retryFailingQueues();

    static constexpr int retryInterval = 10000;
    // Beacons that wait for one queue at most; beyond, the oldest are dropped and counted (the
    // daily KISS log still holds them).
    static constexpr size_t maxUnqueued = 100000;
    // "12 beacons waiting for SatNOGS DB" (and the same for the other targets, joined by "; ");
    // empty while nothing waits.
    QString waitingText() const;
    // One line per target: queue length, oldest waiting beacon, last answer.
    QStringList statusLines() const;
    // The station's state, for the targets that pass it on.
    void stationChanged(const StationFacts& facts);
    // New elements, for the targets whose points carry the satellite's position.
    void elementsChanged(const std::shared_ptr<const orbit::RecordPositions>& positions);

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
    // What one queue lacks of the daily log, as its files told at start.
    struct CatchUpFrom {
        enum class Kind { Nothing, After, Everything };
        Kind kind = Kind::Nothing;
        QueueMark after;
        // Where damage in the queue may have taken undelivered beacons.
        std::vector<QueueGap> gaps;
        size_t added = 0;
        size_t addedForDamage = 0;
    };

    // The state of one queue's files. A failure to write, sync or update it is told once, when
    // the episode begins; the beacons that it could not take wait in memory; its end is told
    // once, when everything that failed worked again.
    struct QueueState {
        std::deque<QueuedBeacon> unqueued;
        bool appendFailing = false;
        bool syncFailing = false;
        bool progressFailing = false;
        unsigned long long dropped = 0;
        unsigned long long droppedTold = 0;
        bool failing() const { return appendFailing || syncFailing || progressFailing; }
    };
    enum class QueueStep { Append, Sync, Progress };

    QList<QSslCertificate> extraCaCertificates();
    void addTarget(const ForwardSenderEntry& entry, const QList<QSslCertificate>& extraCa);
    // Opens the queue of one target and tells what it found; null when it cannot be opened.
    std::unique_ptr<ForwardQueue> openQueue(const ForwardTargetDescription& description,
                                            CatchUpFrom& catchUp);
    void connectTarget(ForwardTarget& target, size_t index);
    void writeAnswerFile();
    // Appends `beacon` behind what waits for queue `index`, or lets it wait too.
    void enqueue(size_t index, QueuedBeacon beacon);
    // Moves what waits for queue `index` into it, oldest first; false when some still wait.
    bool drainUnqueued(size_t index);
    // A step of queue `index` failed or worked: the episode's first failure and its end are
    // told.
    void queueStepFailed(size_t index, QueueStep step, const std::string& error);
    void queueStepWorked(size_t index, QueueStep step);
    bool lacks(const CatchUpFrom& from, const LoggedBeacon& beacon, std::int64_t pointTime) const;

    Configuration m_configuration;
    std::filesystem::path m_stateFolder;
    ForwardOptions m_options;
    RepeatedFrameFilter m_duplicates;
    // Repeats in a row since the last new beacon: the first is told, the run's count when it
    // ends (a repeater or a replayed log would otherwise fill the journal line by line).
    int m_repeatsInARow = 0;
    void endRepeatRun();
    std::vector<std::unique_ptr<ForwardQueue>> m_queues;
    std::vector<std::unique_ptr<ForwardTarget>> m_targets;
    std::vector<QueueState> m_queueStates;
    std::vector<CatchUpFrom> m_catchUp;
    QTimer m_retryTimer;
    bool m_dirty = false;
    bool m_stopped = false;
    std::filesystem::path m_answerFile;
    QTimer m_answerTimer;
    bool m_answerFileFailing = false;
};

} // namespace kavetra
