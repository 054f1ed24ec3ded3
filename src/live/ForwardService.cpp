/*
 * Forwards each received beacon to every started target through that target's own queue file.
 * start() keeps, for each target with a usable address and queue, a sender, a queue, a queue state
 * and a catch-up mark, in parallel vectors that share one index. take() drops repeats and appends
 * the beacon to every queue. syncAndSend() then syncs the queues and wakes the senders. When an
 * append, a sync or a progress save fails, beacons wait in memory and a repeating timer retries.
 * At start, catchUp() and finishCatchUp() queue again what the daily KISS log holds and the queues
 * lack. The senders' answers go to a file that the status reads.
 */
#include "live/ForwardService.h"

#include "core/io/AtomicFile.h"
#include "core/io/SystemError.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/IsoTimestamp.h"
#include "live/ForwardSenders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QUrl>

#include <algorithm>

namespace kavetra {

namespace {

// Milliseconds since the epoch, the form of receivedAtMs that the queues and the catch-up marks
// compare.
std::int64_t msOf(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

// Count and noun: plural(1, "beacon", "beacons") gives "1 beacon", and a count of 3 gives "3
// beacons".
QString plural(size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "1,000,000"
QString groupedNumber(unsigned long long number) {
    QString digits = QString::number(number);
    // Commas go in from the right. For 1234567 the loop inserts at 4, giving 1234,567, then at 1,
    // giving 1,234,567. An insertion never moves the positions to its left, so the later ones
    // still land right.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

// "30 days or 1,000,000 beacons"
QString limitsText(const ForwardQueue::Limits& limits) {
    using namespace std::chrono;
    const auto age = limits.maxAge;
    const auto count = [](long long n, const char* unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    // Uses the largest unit that divides the age exactly: 30 days gives "30 days", 36 hours gives
    // "36 hours", and 90 minutes gives "5400 seconds".
    const QString ageText =
        age % hours(24) == milliseconds(0)  ? count(duration_cast<hours>(age).count() / 24, "day")
        : age % hours(1) == milliseconds(0) ? count(duration_cast<hours>(age).count(), "hour")
                                            : count(duration_cast<seconds>(age).count(), "second");
    return ageText + QStringLiteral(" or ") + groupedNumber(limits.maxBeacons) +
           QStringLiteral(" beacons");
}

// Whether a logged beacon (its receive time and point time) came after the queue record `mark`.
bool isAfter(std::int64_t receivedAtMs, std::int64_t pointTime, const QueueMark& mark) {
    // Beacons in the same millisecond are ordered by point time, but only when the mark carries
    // one. With pointTimeNs 0, a beacon in the mark's own millisecond counts as neither after nor
    // before it.
    return receivedAtMs > mark.receivedAtMs ||
           (receivedAtMs == mark.receivedAtMs && mark.pointTimeNs != 0 &&
            pointTime > mark.pointTimeNs);
}

// Whether it came before the record `mark`.
bool isBefore(std::int64_t receivedAtMs, std::int64_t pointTime, const QueueMark& mark) {
    // The mirror of isAfter, so the same tie rule keeps such a beacon outside a gap's upper bound.
    return receivedAtMs < mark.receivedAtMs ||
           (receivedAtMs == mark.receivedAtMs && mark.pointTimeNs != 0 &&
            pointTime < mark.pointTimeNs);
}

} // namespace

// m_duplicates remembers frames for the duplicate window; take() and catchUp() both ask it.
ForwardService::ForwardService(const Configuration& configuration,
                               std::filesystem::path stateFolder, ForwardOptions options,
                               QObject* parent)
    : QObject(parent), m_configuration(configuration), m_stateFolder(std::move(stateFolder)),
      m_options(options), m_duplicates(options.duplicateWindow) {
    // Writes the answer file at most once a second: answers that come while the timer runs are
    // written together when it fires.
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(1000);
    connect(&m_answerTimer, &QTimer::timeout, this, &ForwardService::writeAnswerFile);
    // The retry timer repeats until a retry leaves no queue failing; queueStepFailed starts it
    // again.
    m_retryTimer.setInterval(retryInterval);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (retryFailingQueues()) {
            m_retryTimer.stop();
        }
    });
}

ForwardService::~ForwardService() {
    // A write still pending on the timer would be lost with it, so it is done here.
    if (m_answerTimer.isActive()) {
        writeAnswerFile();
    }
    // Whatever is in flight ends without a word now; the senders refer to the queues, so they
    // go first.
    for (const auto& target : m_targets) {
        target->stop();
    }
    m_targets.clear();
}

// Needs only the configuration: a target counts when its address is not empty, as in addTarget.
bool ForwardService::anyTarget(const Configuration& configuration) {
    return std::ranges::any_of(forwardSenders(), [&](const ForwardSenderEntry& entry) {
        return !entry.address(configuration).empty();
    });
}

void ForwardService::stationChanged(const StationFacts& facts) {
    for (const auto& target : m_targets) {
        target->stationChanged(facts);
    }
}

void ForwardService::elementsChanged(
    const std::shared_ptr<const orbit::RecordPositions>& positions) {
    for (const auto& target : m_targets) {
        target->elementsChanged(positions);
    }
}

void ForwardService::setAnswerFile(std::filesystem::path file) {
    m_answerFile = std::move(file);
}

void ForwardService::writeAnswerFile() {
    // Without setAnswerFile nothing is written, and connectTarget never starts the timer then
    // either.
    if (m_answerFile.empty()) {
        return;
    }
    std::string text;
    // Writes one name=answer line for each target that has answered, the form readAnswerFile
    // parses. Targets with no answer yet are left out.
    for (const auto& target : m_targets) {
        if (!target->lastAnswer().isEmpty()) {
            text += std::string(target->description().name) + "=" +
                    target->lastAnswer().toStdString() + "\n";
        }
    }
    // Replaced whole, so that the status never reads half of it; not synced, being only for
    // the status. A failure is left to the next answer, which tries again; it is told once
    // while it lasts, and when the file is written again.
    const AtomicFile::Options options{.newFileMode = 0666, .keepMode = true, .durable = false};
    if (const int error = replaceFile(m_answerFile, text, options); error != 0) {
        if (!m_answerFileFailing) {
            m_answerFileFailing = true;
            emit logLine(QString::fromStdString("cannot write the forwarding answers for the "
                                                "status: " +
                                                fileErrorText(m_answerFile, error)),
                         true);
        }
    } else if (m_answerFileFailing) {
        m_answerFileFailing = false;
        emit logLine(QStringLiteral("the forwarding answers for the status are written again"),
                     false);
    }
}

std::map<std::string, std::string>
ForwardService::readAnswerFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> answers;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return answers;
    }
    // Splits at the first '=', so an answer may itself hold '='. A line without one, or with an
    // empty name, is skipped, and a later line for the same name wins. A missing or unreadable
    // file gives an empty map.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) {
            answers[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
        }
    }
    return answers;
}

void ForwardService::start() {
    // Read once and shared by every sender.
    const QList<QSslCertificate> extraCa = extraCaCertificates();
    for (const ForwardSenderEntry& entry : forwardSenders()) {
        addTarget(entry, extraCa);
    }
    for (const auto& target : m_targets) {
        target->wake();
    }
}

QList<QSslCertificate> ForwardService::extraCaCertificates() {
    if (m_configuration.tlsCaFile.empty()) {
        return {};
    }
    const QString path = QString::fromStdString(m_configuration.tlsCaFile);
    // Tries PEM first, then DER. An empty result is logged and leaves only the system's
    // authorities.
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) {
        certificates = QSslCertificate::fromPath(path, QSsl::Der);
    }
    if (certificates.isEmpty()) {
        emit logLine(QStringLiteral("TLS_CA_FILE %1 holds no certificate; HTTPS targets trust "
                                    "only the system's authorities")
                         .arg(path),
                     true);
    }
    return certificates;
}

void ForwardService::addTarget(const ForwardSenderEntry& entry,
                               const QList<QSslCertificate>& extraCa) {
    const std::string address = entry.address(m_configuration);
    // A target without an address is off and is skipped without a word.
    if (address.empty()) {
        return;
    }
    const QString name = qtText(entry.description.name);
    // Problems are logged, and the target still starts.
    for (const QString& problem : entry.problems(m_configuration)) {
        emit logLine(name + QStringLiteral(": ") + problem, true);
    }
    const QUrl url(QString::fromStdString(address));
    // An address without a host is refused here, before a queue file is opened for it.
    if (!url.isValid() || url.host().isEmpty()) {
        emit logLine(
            name + QStringLiteral(": the address in conf.ini is not usable; not forwarding"), true);
        return;
    }
    CatchUpFrom catchUp;
    std::unique_ptr<ForwardQueue> queue = openQueue(entry.description, catchUp);
    if (!queue) {
        return;
    }
    const SenderContext context{m_configuration,
                                *queue,
                                m_stateFolder / "rejected.jsonl",
                                m_options.timeout,
                                m_options.schedule,
                                m_options.maxBatch,
                                extraCa};
    std::unique_ptr<ForwardTarget> sender = entry.make(context);
    // The index passed is the one the target gets below. m_targets, m_queues, m_queueStates and
    // m_catchUp are pushed together so that they stay aligned. Moving the unique_ptr keeps the
    // queue the sender was given at its address.
    connectTarget(*sender, m_targets.size());
    m_catchUp.push_back(std::move(catchUp));
    m_queues.push_back(std::move(queue));
    m_targets.push_back(std::move(sender));
    m_queueStates.emplace_back();
}

std::unique_ptr<ForwardQueue> ForwardService::openQueue(const ForwardTargetDescription& description,
                                                        CatchUpFrom& catchUp) {
    const QString name = qtText(description.name);
    std::error_code ignored;
    // Errors are ignored here; if the folder is still missing, the queue's opening fails, and that
    // error is logged.
    std::filesystem::create_directories(m_stateFolder, ignored);
    QueueOpening opening = ForwardQueue::open(m_stateFolder / description.queueFile,
                                              m_options.limits.value_or(description.limits));
    const QueueOpenReport& report = opening.report;
    std::unique_ptr<ForwardQueue> queue = std::move(opening.queue);
    if (!queue) {
        emit logLine(name + QStringLiteral(": the queue cannot be opened (%1); not forwarding")
                                .arg(QString::fromStdString(opening.error)),
                     true);
        return nullptr;
    }
    if (report.recovered > 0) {
        emit logLine(name + QStringLiteral(": %1 from before still to deliver")
                                .arg(plural(report.recovered, "beacon", "beacons")),
                     false);
    }
    if (report.tornBytes > 0) {
        emit logLine(name + QStringLiteral(": a beacon cut short by the last stop was dropped "
                                           "from the queue (%1 bytes)")
                                .arg(report.tornBytes),
                     true);
    }
    if (report.damagedBytes > 0) {
        emit logLine(name + QStringLiteral(": %1 damaged bytes in the queue were skipped%2")
                                .arg(report.damagedBytes)
                                .arg(report.gaps.empty()
                                         ? QString()
                                         : QStringLiteral("; what they held is taken again "
                                                          "from the daily KISS log")),
                     true);
    }
    if (!report.setAside.empty()) {
        emit logLine(name + QStringLiteral(": the queue file was unreadable and is kept as %1")
                                .arg(QString::fromStdString(report.setAside)),
                     true);
    }
    if (report.ackLost) {
        emit logLine(name + QStringLiteral(": the queue's acknowledgement file was missing, "
                                           "empty or damaged; all %1 in the queue are sent "
                                           "again (some may be delivered twice)")
                                .arg(plural(report.recovered, "beacon", "beacons")),
                     true);
    }
    catchUp.gaps = report.gaps;
    // Sets the catch-up mark. With track lost, every logged beacon in reach is queued again.
    // Otherwise, beacons after the queue's newest are queued. A fresh queue leaves catchUp as it
    // was constructed.
    if (report.lostTrack) {
        catchUp.kind = CatchUpFrom::Kind::Everything;
    } else if (queue->newest()) {
        catchUp.kind = CatchUpFrom::Kind::After;
        catchUp.after = *queue->newest();
    } else if (!report.fresh) {
        // A queue that never took a beacon: what the log got since the file was made.
        const QDateTime made =
            QFileInfo(QString::fromStdString(queue->path().string())).lastModified();
        catchUp.kind = CatchUpFrom::Kind::After;
        // Without a valid modification time the mark is 0, so every logged beacon counts as after
        // it.
        catchUp.after.receivedAtMs = made.isValid() ? made.toMSecsSinceEpoch() : 0;
    }
    return queue;
}

void ForwardService::connectTarget(ForwardTarget& target, size_t index) {
    connect(&target, &ForwardTarget::logLine, this, &ForwardService::logLine);
    // An answer only schedules a write; the timer gathers the answers.
    connect(&target, &ForwardTarget::answered, this, [this] {
        if (!m_answerFile.empty() && !m_answerTimer.isActive()) {
            m_answerTimer.start();
        }
    });
    // index is captured by value. It stays valid because the vectors only grow, in addTarget,
    // until the destructor clears them.
    connect(&target, &ForwardTarget::waitingChanged, this, [this, index] {
        // A removal that worked has written every earlier one's progress too.
        if (m_queueStates[index].progressFailing && m_queues[index]->saveProgress().ok()) {
            queueStepWorked(index, QueueStep::Progress);
        }
        emit waitingChanged();
    });
    connect(&target, &ForwardTarget::queueFailed, this, [this, index](const QString& reason) {
        // A failure the sender reports counts as a progress failure of its queue.
        queueStepFailed(index, QueueStep::Progress, reason.toStdString());
    });
}

void ForwardService::endRepeatRun() {
    // take() already logged the first repeat of a run on its own, so a summary is only needed for
    // two or more.
    if (m_repeatsInARow > 1) {
        emit logLine(QStringLiteral("%1 repeated beacons in a row were held back; each had been "
                                    "forwarded once")
                         .arg(m_repeatsInARow),
                     false);
    }
    m_repeatsInARow = 0;
}

void ForwardService::stop() {
    // A second stop logs nothing. After stop, queueStepFailed no longer starts the retry timer.
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    endRepeatRun();
    m_retryTimer.stop();
    for (size_t i = 0; i < m_targets.size(); ++i) {
        ForwardTarget& target = *m_targets[i];
        target.stop();
        // What the queue file holds goes out after the next start; what waits for the file is
        // in the daily KISS log, which that start reads back.
        const size_t queued = target.queue().size();
        const size_t unqueued = m_queueStates[i].unqueued.size();
        if (queued + unqueued == 0) {
            continue;
        }
        QString line =
            target.name() + QStringLiteral(": %1 for the next start")
                                .arg(plural(queued + unqueued, "beacon waits", "beacons wait"));
        if (unqueued > 0) {
            line += QStringLiteral(" (%1 of them in the daily KISS log only, queued again then)")
                        .arg(unqueued);
        }
        emit logLine(line, false);
    }
}

bool ForwardService::take(std::string_view frame, std::chrono::system_clock::time_point receivedAt,
                          int indexInMillisecond) {
    // With no targets every beacon is accepted, and m_duplicates records nothing.
    if (m_targets.empty()) {
        return true;
    }
    const std::int64_t ms = msOf(receivedAt);
    // A repeat returns false and touches no queue. Only the first of a run is logged; the rest are
    // counted in m_repeatsInARow until endRepeatRun.
    if (m_duplicates.isDuplicate(frame, ms)) {
        // The window is shown in minutes: 600000 ms gives 10, and 90000 ms gives 1.5.
        if (++m_repeatsInARow == 1) {
            // The receive time as the station's own beacon lines give it.
            emit logLine(QStringLiteral("the beacon received %1 UTC repeats one of the last %2 "
                                        "minutes; forwarded once (repeats that follow are "
                                        "counted until a new beacon comes)")
                             .arg(QString::fromStdString(utcClockText(receivedAt)))
                             .arg(m_options.duplicateWindow.count() / 60000.0),
                         false);
        }
        return false;
    }
    endRepeatRun();
    // pointTimeNs orders beacons that share a millisecond by their index in it. The catch-up marks
    // compare the same value.
    const QueuedBeacon beacon{ms, std::string(frame), pointTimeNs(ms, indexInMillisecond)};
    for (size_t i = 0; i < m_queues.size(); ++i) {
        enqueue(i, beacon);
    }
    // The queues are synced later, in syncAndSend, not for each beacon.
    m_dirty = true;
    return true;
}

void ForwardService::enqueue(size_t index, QueuedBeacon beacon) {
    QueueState& state = m_queueStates[index];
    // Keeps the order: while earlier beacons wait in memory, a new one goes to the file only after
    // all of them. The wait list holds at most maxUnqueued beacons. Past that the oldest is
    // dropped and counted, for queueStepWorked's message.
    if (!state.unqueued.empty() && !drainUnqueued(index)) {
        if (state.unqueued.size() >= maxUnqueued) {
            state.unqueued.pop_front();
            ++state.dropped;
        }
        state.unqueued.push_back(std::move(beacon));
        return;
    }
    ForwardQueue& queue = *m_queues[index];
    const std::int64_t ms = beacon.receivedAtMs;
    if (const QueueChange appended = queue.append(beacon); !appended.ok()) {
        // The beacon waits, and so do all after it, until the queue takes them again.
        state.unqueued.push_back(std::move(beacon));
        queueStepFailed(index, QueueStep::Append, appended.error);
        return;
    }
    if (const size_t dropped = queue.dropBeyondLimits(ms); dropped > 0) {
        emit logLine(
            m_targets[index]->name() +
                QStringLiteral(": the queue is full (%1); the oldest %2 dropped")
                    .arg(limitsText(queue.limits()), plural(dropped, "beacon was", "beacons were")),
            true);
        // Progress is saved right after a drop; a failed save joins the retry like any other.
        if (const QueueChange saved = queue.saveProgress(); !saved.ok()) {
            queueStepFailed(index, QueueStep::Progress, saved.error);
        }
    }
}

bool ForwardService::drainUnqueued(size_t index) {
    QueueState& state = m_queueStates[index];
    ForwardQueue& queue = *m_queues[index];
    size_t queued = 0;
    // Beacons go in from the front. At the first failure the rest stay. Dirty is set only if some
    // went in, so that syncAndSend has them to sync.
    while (!state.unqueued.empty()) {
        if (!queue.append(state.unqueued.front()).ok()) {
            m_dirty = m_dirty || queued > 0;
            return false;
        }
        state.unqueued.pop_front();
        ++queued;
    }
    m_dirty = true;
    // Reached only with the list empty, which ends an append failure.
    queueStepWorked(index, QueueStep::Append);
    return true;
}

void ForwardService::queueStepFailed(size_t index, QueueStep step, const std::string& error) {
    QueueState& state = m_queueStates[index];
    // Only the first failure of a run, of any step, is logged. Later failures, of the same step or
    // another, only set their flag until queueStepWorked clears them all.
    const bool began = !state.failing();
    bool& flag = step == QueueStep::Append ? state.appendFailing
                 : step == QueueStep::Sync ? state.syncFailing
                                           : state.progressFailing;
    flag = true;
    if (!m_retryTimer.isActive() && !m_stopped) {
        m_retryTimer.start();
    }
    if (!began) {
        return;
    }
    const QString reason = QString::fromStdString(error);
    QString what;
    switch (step) {
    case QueueStep::Append:
        what = QStringLiteral("cannot write the queue (%1); beacons wait and are queued later");
        break;
    case QueueStep::Sync:
        what = QStringLiteral("the queue cannot be synced (%1); its beacons are in the daily KISS "
                              "log too, and the sync is tried again");
        break;
    case QueueStep::Progress:
        what = QStringLiteral("the queue's progress cannot be saved (%1); delivered beacons "
                              "may go again after a restart, and it is tried again");
        break;
    }
    emit logLine(m_targets[index]->name() + QStringLiteral(": ") + what.arg(reason), true);
}

void ForwardService::queueStepWorked(size_t index, QueueStep step) {
    QueueState& state = m_queueStates[index];
    if (!state.failing()) {
        return;
    }
    // Read before the flag is cleared, to tell whether beacons had waited in memory.
    const bool hadUnqueued = state.appendFailing;
    if (step == QueueStep::Append) {
        state.appendFailing = false;
    } else if (step == QueueStep::Sync) {
        state.syncFailing = false;
    } else {
        // Progress is saved only after a sync of the queue file: both work.
        state.progressFailing = false;
        state.syncFailing = false;
    }
    // Nothing is logged until every step of this queue works again.
    if (state.failing()) {
        return;
    }
    QString line = m_targets[index]->name() + QStringLiteral(": the queue is written again") +
                   (hadUnqueued ? QStringLiteral(", waiting beacons included") : QString());
    // Only drops not yet told are reported; droppedTold holds the count already logged.
    if (state.dropped > state.droppedTold) {
        line += QStringLiteral("; %1 dropped from the waiting list (the daily KISS log holds "
                               "them)")
                    .arg(plural(state.dropped - state.droppedTold, "beacon", "beacons"));
        state.droppedTold = state.dropped;
    }
    emit logLine(line, false);
}

bool ForwardService::retryFailingQueues() {
    // For each queue: drain the waiting list, force a sync when one failed, and save progress when
    // that failed; then sync them all. Returns true only when all of it worked and no queue is
    // still failing, which stops the timer.
    bool all = true;
    for (size_t i = 0; i < m_queueStates.size(); ++i) {
        QueueState& state = m_queueStates[i];
        if (!state.unqueued.empty() && !drainUnqueued(i)) {
            all = false;
        }
        if (state.syncFailing) {
            // What syncAndSend does not do while nothing new arrives.
            m_dirty = true;
        }
        if (state.progressFailing) {
            if (m_queues[i]->saveProgress().ok()) {
                queueStepWorked(i, QueueStep::Progress);
            } else {
                all = false;
            }
        }
    }
    if (!syncAndSend()) {
        all = false;
    }
    return all && std::ranges::none_of(m_queueStates, &QueueState::failing);
}

// The earliest receive time that any damage gap starts after. Gaps open from the queue's start add
// nothing, and no such gap gives nullopt.
std::optional<std::int64_t> ForwardService::catchUpFromMs() const {
    std::optional<std::int64_t> from;
    for (const CatchUpFrom& catchUp : m_catchUp) {
        for (const QueueGap& gap : catchUp.gaps) {
            if (gap.after) {
                from = std::min(from.value_or(gap.after->receivedAtMs), gap.after->receivedAtMs);
            }
        }
    }
    return from;
}

bool ForwardService::lacks(const CatchUpFrom& from, const LoggedBeacon& beacon,
                           std::int64_t pointTime) const {
    // Everything wants every logged beacon, After only those strictly after its mark, and Nothing
    // none.
    switch (from.kind) {
    case CatchUpFrom::Kind::Everything:
        return true;
    case CatchUpFrom::Kind::After:
        return isAfter(beacon.receivedAtMs, pointTime, from.after);
    case CatchUpFrom::Kind::Nothing:
        break;
    }
    return false;
}

void ForwardService::catchUp(const LoggedBeacon& beacon) {
    if (m_targets.empty()) {
        return;
    }
    // The point time is computed as take() does, so the marks compare the same way.
    const std::int64_t pointTime = pointTimeNs(beacon.receivedAtMs, beacon.indexInMillisecond);
    // A beacon within the duplicate window of one already seen is not queued again.
    if (m_duplicates.isDuplicate(beacon.frame, beacon.receivedAtMs)) {
        return;
    }
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CatchUpFrom& from = m_catchUp[i];
        // A beacon that lacks() already wants is not counted as lost. A lost one falls in a damage
        // gap: after its after mark, or from the queue's start when the gap has none, and before
        // its before mark. The two counts feed separate messages in finishCatchUp.
        const bool lost =
            !lacks(from, beacon, pointTime) &&
            std::ranges::any_of(from.gaps, [&](const QueueGap& gap) {
                return (!gap.after || isAfter(beacon.receivedAtMs, pointTime, *gap.after)) &&
                       isBefore(beacon.receivedAtMs, pointTime, gap.before);
            });
        if (lost || lacks(from, beacon, pointTime)) {
            enqueue(i, QueuedBeacon{beacon.receivedAtMs, beacon.frame, pointTime});
            ++(lost ? from.addedForDamage : from.added);
            m_dirty = true;
        }
    }
}

void ForwardService::finishCatchUp() {
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CatchUpFrom& from = m_catchUp[i];
        const QString name = m_targets[i]->name();
        if (from.addedForDamage > 0) {
            emit logLine(name + QStringLiteral(": %1 of the daily KISS log that the damage in the "
                                               "queue may have held queued again (some may be "
                                               "delivered twice)")
                                    .arg(plural(from.addedForDamage, "beacon", "beacons")),
                         true);
        }
        if (from.added > 0 && from.kind == CatchUpFrom::Kind::Everything) {
            emit logLine(name + QStringLiteral(": the queue file was missing, empty or damaged; "
                                               "the %1 of the daily KISS log of the last %2 "
                                               "hours are queued again (some may be delivered "
                                               "twice)")
                                    .arg(plural(from.added, "beacon", "beacons"))
                                    .arg(catchUpWindow.count()),
                         true);
        } else if (from.added > 0) {
            emit logLine(name + QStringLiteral(": %1 of the daily KISS log that the queue lacked "
                                               "(a stop without goodbye) queued now")
                                    .arg(plural(from.added, "beacon", "beacons")),
                         false);
        }
        // Reset, so that a later catchUp() adds nothing and catchUpFromMs() sees no gaps.
        from = CatchUpFrom{};
    }
    // One sync and one wake cover all the catch-up beacons.
    syncAndSend();
}

LoggedBeaconsRead ForwardService::catchUpWithDailyLog(const std::filesystem::path& logFolder,
                                                      std::int64_t nowMs) {
    // This service is the only follower given to the shared daily-log reader.
    DailyLogFollower* const self = this;
    return catchUpWithDailyLogs(logFolder, nowMs, std::span(&self, 1));
}

bool ForwardService::syncAndSend() {
    // m_dirty is cleared before the syncs; after a failed sync, only retryFailingQueues sets it
    // again.
    if (!m_dirty) {
        return true;
    }
    m_dirty = false;
    bool ok = true;
    for (size_t i = 0; i < m_queues.size(); ++i) {
        if (const QueueChange synced = m_queues[i]->sync(); synced.ok()) {
            queueStepWorked(i, QueueStep::Sync);
        } else {
            ok = false;
            queueStepFailed(i, QueueStep::Sync, synced.error);
        }
        // Every target is woken, even when its own sync failed.
        m_targets[i]->wake();
    }
    return ok;
}

QString ForwardService::waitingText() const {
    QStringList parts;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const auto& target = m_targets[i];
        // Beacons in the queue file and those still waiting in memory both count. A target with
        // none is left out, so when nothing waits the text is empty.
        if (const size_t waiting = target->queue().size() + m_queueStates[i].unqueued.size();
            waiting > 0) {
            parts << plural(waiting, "beacon", "beacons") + QStringLiteral(" waiting for ") +
                         target->name();
        }
    }
    return parts.join(QStringLiteral("; "));
}

QStringList ForwardService::statusLines() const {
    QStringList lines;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const auto& target = m_targets[i];
        const ForwardQueue& queue = target->queue();
        const std::deque<QueuedBeacon>& unqueued = m_queueStates[i].unqueued;
        auto oldest = queue.oldestReceivedAtMs();
        // For an empty queue file, shows the front of the memory list, the beacon that has waited
        // there longest.
        if (!oldest && !unqueued.empty()) {
            oldest = unqueued.front().receivedAtMs;
        }
        lines << QStringLiteral("%1: %2 waiting, oldest %3, last answer %4")
                     .arg(target->name(),
                          plural(queue.size() + unqueued.size(), "beacon", "beacons"),
                          oldest ? QString::fromStdString(isoTimestamp(*oldest))
                                 : QStringLiteral("-"),
                          target->lastAnswer().isEmpty() ? QStringLiteral("none yet")
                                                         : target->lastAnswer());
    }
    return lines;
}

} // namespace kavetra
