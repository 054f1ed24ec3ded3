/*
 * Drives one target's queue. sendNext() takes the queue's front (one beacon while singles remain,
 * else up to the batch size) and hands it to the derived sender's send(). The sender reports back
 * through finish(), whose verdict either takes beacons off the queue, writes a refused one to the
 * rejected file, or arms the single-shot retry timer that calls sendNext() again. m_sending and
 * m_inFlight hold the one request in flight, and stop() clears them for good. An outage runs from
 * the first retryLater(), through noteFinalAnswer()'s recovering phase, to endOutageIfDrained()'s
 * single closing line.
 */
#include "live/ForwardTarget.h"

#include "core/forward/RejectedLog.h"
#include "core/telemetry/IsoTimestamp.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace kavetra {

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString beaconsText(unsigned long long count) {
    return count == 1 ? QStringLiteral("1 beacon") : QStringLiteral("%1 beacons").arg(count);
}

} // namespace

ForwardTarget::ForwardTarget(const ForwardTargetDescription& description,
                             const SenderContext& context, QObject* parent)
    : QObject(parent), m_description(description), m_queue(context.queue),
      m_rejectedFile(context.rejectedFile), m_timeout(context.timeout),
      m_schedule(context.schedule) {
    // The description's maxBatch is raised to at least 1, and a nonzero context limit can only
    // lower it: own 50 with context 10 gives 10, context 0 gives 50, and own 0 gives 1.
    const size_t own = std::max<size_t>(1, description.maxBatch);
    m_batchSize = context.maxBatch == 0 ? own : std::min(own, context.maxBatch);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ForwardTarget::sendNext);
}

ForwardTarget::~ForwardTarget() = default;

QString ForwardTarget::name() const {
    return QString::fromUtf8(m_description.name.data(),
                             static_cast<qsizetype>(m_description.name.size()));
}

void ForwardTarget::wake() {
    emit waitingChanged(m_queue.size());
    sendNext();
}

void ForwardTarget::stop() {
    m_stopped = true;
    m_retryTimer.stop();
    // m_sending is cleared before cancel(), so a finish() that still arrives returns at its guard
    // instead of acting on dropped beacons.
    if (m_sending) {
        m_sending = false;
        m_inFlight.clear();
        cancel();
    }
    closing();
}

void ForwardTarget::stationChanged(const StationFacts&) {}

void ForwardTarget::elementsChanged(std::shared_ptr<const orbit::RecordPositions>) {}

void ForwardTarget::closing() {}

bool ForwardTarget::outageTold() const {
    return false;
}

void ForwardTarget::sendNext() {
    // Any one of these keeps requests to one at a time and lets a running retry delay finish
    // before anything new is sent.
    if (m_stopped || m_sending || m_retryTimer.isActive() || m_queue.empty()) {
        return;
    }
    // While m_singlesLeft counts down after a rejected batch, each request carries a single
    // beacon.
    QueueFront front = m_queue.front(m_singlesLeft > 0 ? 1 : m_batchSize);
    m_inFlight = std::move(front.beacons);
    // An empty front with beacons still queued means the file could not be read; it is treated as
    // an outage with no server answer.
    if (m_inFlight.empty()) {
        retryLater(QStringLiteral("the queue file cannot be read: ") +
                       QString::fromStdString(front.error),
                   std::nullopt);
        return;
    }
    m_sending = true;
    send(m_inFlight);
}

void ForwardTarget::finish(const DeliveryAnswer& answer, const QString& reason,
                           const QByteArray& body) {
    if (!m_sending) {
        return;
    }
    m_sending = false;
    // m_inFlight is emptied here, so the verdict's sendNext() can fill it again with the next
    // request.
    const std::vector<QueuedBeacon> sent = std::exchange(m_inFlight, {});
    m_lastAnswer = reason + QStringLiteral(" at ") + QString::fromStdString(isoTimestamp(nowMs()));
    // Told before the verdict's work, which may start the next request.
    const auto tellAnswered = qScopeGuard([this] { emit answered(); });

    switch (m_description.verdict(answer)) {
    case DeliveryVerdict::Delivered:
        delivered(sent.size());
        break;
    case DeliveryVerdict::Rejected:
        // With 5 beacons rejected together, m_singlesLeft becomes 5 and the next five requests
        // each carry one.
        if (sent.size() > 1) {
            // One bad point spoils a batch: send them singly to find it, the rest go through.
            m_singlesLeft = sent.size();
        } else {
            rejected(sent.front(), answer.httpStatus.value_or(0), body);
        }
        break;
    case DeliveryVerdict::Retry:
        // This covers a partial take: with 10 sent and taken 4, four leave the queue and the other
        // six are retried. The min keeps a larger count from removing beacons that were never
        // sent.
        if (answer.taken > 0) {
            delivered(std::min(answer.taken, sent.size()));
        }
        retryLater(reason, answer.retryAfter,
                   answer.httpStatus.has_value() || answer.reasonCode.has_value());
        // The return skips sendNext(); the retry timer calls it after the delay.
        return;
    }
    sendNext();
}

void ForwardTarget::takeOff(size_t count) {
    if (const QueueChange removed = m_queue.removeFront(count); !removed.ok()) {
        emit queueFailed(QString::fromStdString(removed.error));
    }
}

void ForwardTarget::noteFinalAnswer(size_t count) {
    m_failures = 0;
    // This subtracts without wrapping below zero.
    m_singlesLeft -= std::min(m_singlesLeft, count);
    // The first final answer after an outage starts the recovering phase, and the delivery count
    // restarts from zero for its closing line.
    if (m_outage) {
        m_outage = false;
        m_recovering = true;
        m_deliveredSinceOutage = 0;
    }
}

void ForwardTarget::delivered(size_t count) {
    takeOff(count);
    m_delivered += count;
    noteFinalAnswer(count);
    m_deliveredSinceOutage += count;
    emit waitingChanged(m_queue.size());
    endOutageIfDrained(false);
}

void ForwardTarget::rejected(const QueuedBeacon& beacon, int status, const QByteArray& body) {
    const std::string line =
        rejectedLine(m_description.name, beacon, status,
                     std::string_view(body.data(), static_cast<size_t>(body.size())));
    // The beacon leaves the queue only after its line is durably in the rejected file; otherwise
    // it stays and is tried again.
    if (const RejectedLineWrite write = appendDurably(m_rejectedFile, line); !write.ok()) {
        // Never drop a beacon that is nowhere else: keep it and try again later.
        retryLater(QStringLiteral("HTTP %1, and rejected.jsonl cannot be written: %2")
                       .arg(status)
                       .arg(QString::fromStdString(write.error)),
                   std::nullopt, true);
        return;
    }
    takeOff(1);
    ++m_rejected;
    noteFinalAnswer(1);
    // At most the first 200 bytes of the body, with its whitespace collapsed, go into the log
    // line.
    QString excerpt = QString::fromUtf8(body.left(200)).simplified();
    emit logLine(QStringLiteral("%1 rejected the beacon received %2 (HTTP %3%4); kept in %5")
                     .arg(name(), QString::fromStdString(isoTimestamp(beacon.receivedAtMs)))
                     .arg(status)
                     .arg(excerpt.isEmpty() ? QString() : QStringLiteral(": ") + excerpt)
                     .arg(QString::fromStdString(m_rejectedFile.filename().string())),
                 true);
    emit waitingChanged(m_queue.size());
    endOutageIfDrained(false);
}

void ForwardTarget::retryLater(const QString& reason,
                               std::optional<std::chrono::seconds> retryAfter, bool answered) {
    ++m_failures;
    if (!m_outage) {
        // A recovery that had not yet delivered the whole backlog ends here, so that every
        // outage is told once with its end.
        endOutageIfDrained(true);
        m_outage = true;
        // A server that answered was reached: the operator looks at the server, not the network.
        const QString what = answered
                                 ? QStringLiteral("%1 answered %2").arg(name(), reason)
                                 : QStringLiteral("%1 cannot be reached (%2)").arg(name(), reason);
        // A sender that already told this outage itself suppresses the line, but the retry still
        // runs.
        if (!outageTold()) {
            emit logLine(QStringLiteral("%1; %2 waiting, trying again")
                             .arg(what, beaconsText(m_queue.size())),
                         true);
        }
    }
    // The delay grows with m_failures and takes the server's Retry-After into account. m_failures
    // goes back to zero on the next final answer.
    m_retryTimer.start(retryDelay(m_schedule, m_failures, retryAfter));
}

void ForwardTarget::endOutageIfDrained(bool force) {
    // Normally the closing line waits until the queue is empty; force ends the recovery early.
    if (m_recovering && (force || m_queue.empty())) {
        m_recovering = false;
        emit logLine(QStringLiteral("%1 reachable again, %2 delivered")
                         .arg(name(), beaconsText(m_deliveredSinceOutage)),
                     false);
    }
}

} // namespace kavetra
