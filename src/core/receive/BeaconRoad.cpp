/*
 * Carries each live beacon from the raw reads of one or more receivers to the record store, the
 * daily KISS log and the listeners. receive cuts a source's read into beacons through that
 * source's own stream and joins frames that another source heard within the duplicate window; each
 * new beacon goes through handle, which stamps it, decodes it, appends it to the log and tells the
 * listeners. Only after the read's commit are the queued log steps reported, because a written
 * chunk counts as logged only once its sync worked. Episode begins and ends are found by comparing
 * the log's episode before and after each log call.
 */
#include "core/receive/BeaconRoad.h"

#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/RecordStore.h"

#include <algorithm>

namespace kavetra {

BeaconRoad::BeaconRoad(ReadingContext context, std::filesystem::path logFolder, Clock clock)
    : m_context(context), m_log(std::move(logFolder)) {
    setClock(std::move(clock));
}

BeaconRoad::~BeaconRoad() = default;

void BeaconRoad::setClock(Clock clock) {
    // An empty Clock falls back to the system clock, so now() can always call m_clock.
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}

void BeaconRoad::setLogFolder(std::filesystem::path folder) {
    m_log.setFolder(std::move(folder));
}

void BeaconRoad::addListener(BeaconListener* listener) {
    // Null and already added listeners are ignored, so each listener is called once per event, in
    // the order added.
    if (listener != nullptr &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void BeaconRoad::removeListener(BeaconListener* listener) {
    std::erase(m_listeners, listener);
}

std::chrono::system_clock::time_point BeaconRoad::now() const {
    return m_clock();
}

void BeaconRoad::setSources(int count, std::chrono::milliseconds window) {
    // At least one stream is kept, even for a count of 0 or less, so source 0 stays valid; m_heard
    // always has one counter per stream.
    m_streams.resize(static_cast<size_t>(std::max(count, 1)));
    m_heard.resize(m_streams.size());
    // With one source there is nothing to join: every frame is a beacon, as always.
    m_duplicates = DuplicateWindow(count > 1 ? window : std::chrono::milliseconds(0));
}

void BeaconRoad::startStream(int source) {
    // at() throws std::out_of_range for a source outside the count given to setSources; receive
    // and heardCount behave the same.
    m_streams.at(static_cast<size_t>(source)).reset();
}

unsigned long long BeaconRoad::heardCount(int source) const {
    return m_heard.at(static_cast<size_t>(source));
}

unsigned long long BeaconRoad::notBeaconCount() const {
    unsigned long long count = 0;
    for (const LiveBeaconStream& stream : m_streams) {
        count += stream.notBeaconCount();
    }
    return count;
}

int BeaconRoad::receive(std::string_view read, int source) {
    const std::vector<LiveBeacon> beacons = m_streams.at(static_cast<size_t>(source)).receive(read);
    // A read that completes no beacon returns before m_steps is cleared and before anything is
    // committed.
    if (beacons.empty()) {
        return 0;
    }
    m_steps.clear();
    m_heard[static_cast<size_t>(source)] += beacons.size();
    bool anyNew = false;
    for (const LiveBeacon& beacon : beacons) {
        // The clock is read per beacon, so the beacons of one read can get different receive
        // times.
        const auto at = now(); // the beacon's receive time
        // A joined frame is only told to the listeners: it is not stored, logged or given a
        // sequence number.
        if (const auto joined = m_duplicates.join(beacon.frame, source, at)) {
            const HeardAgain heard{*joined, source, at};
            for (BeaconListener* listener : m_listeners) {
                listener->heardAgain(heard);
            }
            continue;
        }
        anyNew = true;
        handle(beacon, source, at);
    }
    // When every beacon was heard again, nothing was appended to the log, so there is no commit
    // and no report.
    if (!anyNew) {
        return static_cast<int>(beacons.size());
    }
    // handle() told an episode that began while writing; the commit may begin or end one.
    const bool hadEpisode = m_log.episode().has_value();
    (void)m_log.commit();
    for (BeaconListener* listener : m_listeners) {
        listener->commit();
    }
    reportEpisode(hadEpisode);
    reportLogSteps();
    return static_cast<int>(beacons.size());
}

void BeaconRoad::reportLogSteps() {
    // A beacon written into the file is logged only when the commit's sync worked: after a
    // failed sync it waits again (DailyKissLog), and is told so.
    for (LogStep& logStep : m_steps) {
        KissLogStep& step = logStep.step;
        // A step that was written but whose chunk the commit's sync did not log is reported as
        // waiting, with the current waiting count and episode.
        if (step.written && !m_log.isLogged(step.chunk)) {
            step.written = false;
            step.waiting = m_log.waitingCount();
            step.error = m_log.episode();
        }
        if (m_observer != nullptr) {
            // The view is pointed at the step's own copy; the view stored in handle was cleared,
            // because it pointed into m_context.receiveTimeText, which the next beacon overwrites.
            logStep.beacon.receiveTimeText = logStep.receiveTimeText;
            m_observer->beaconLogged(logStep.beacon, step);
        }
    }
    m_steps.clear();
}

void BeaconRoad::reportEpisode(bool hadEpisode) {
    if (m_observer == nullptr) {
        (void)m_log.takeEpisodeEnd();
        return;
    }
    // logFailed is told only when no episode existed before the call and one exists now.
    if (!hadEpisode && m_log.episode()) {
        m_observer->logFailed(*m_log.episode());
    }
    if (m_log.takeEpisodeEnd()) {
        m_observer->logRecovered(m_log.droppedCount());
    }
}

void BeaconRoad::handle(const LiveBeacon& beacon, int source,
                        std::chrono::system_clock::time_point receivedAt) {
    RoadBeacon road;
    road.source = source;
    road.received = beacon.received;
    road.frame = beacon.frame;
    road.receivedAt = receivedAt;
    m_context.receiveTimeText = utcClockText(road.receivedAt);
    m_context.receiveTimeText += " UTC";
    road.receiveTimeText = m_context.receiveTimeText;
    road.sequence = ++m_sequence;
    // Remembered before decoding, so that later reads from other sources can join this frame.
    m_duplicates.remember(beacon.frame, source, road.receivedAt, road.sequence);
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(road.receivedAt.time_since_epoch())
            .count();
    // Beacons stamped in the same millisecond count up, for example 0, 1, 2; a new millisecond
    // starts again at 0.
    m_indexInMs = ms == m_lastMs ? m_indexInMs + 1 : 0;
    m_lastMs = ms;
    road.indexInMillisecond = m_indexInMs;

    // The record is stored before the log is touched, so that a failing log never loses it.
    if (decodeBeacon(beacon.payload(), m_context) != DecodeStatus::StoreFull) {
        road.recordNumber = m_context.store.recordCount();
        road.record = &m_context.store.recordAt(road.recordNumber);
    } else {
        if (!m_overflow) {
            m_overflow = std::make_unique<RecordStore>();
        }
        // The overflow store is cleared each time, so the refused decoding lands in it as record
        // 1; its own time string and diagnostics leave the main context untouched. The pointer
        // stays valid only until the next refused beacon.
        m_overflow->clearStore();
        m_overflowTime = m_context.receiveTimeText;
        ReadingContext overflow{*m_overflow, m_overflowTime, m_overflowDiagnostics};
        (void)decodeBeacon(beacon.payload(), overflow);
        road.record = &m_overflow->recordAt(1);
    }

    if (m_observer != nullptr) {
        m_observer->beaconStored(road);
    }
    const bool hadEpisode = m_log.episode().has_value();
    // The clock is read again for the log write, so the log's time can differ from receivedAt.
    KissLogStep step = m_log.append(beacon.received, road.receiveTimeText, road.receivedAt, now());
    if (m_observer != nullptr && !hadEpisode && m_log.episode()) {
        m_observer->logFailed(*m_log.episode());
    }
    RoadBeacon told = road;
    // The queued copy drops the record pointer and the time view, which can both change before the
    // steps are reported; an owned copy of the time is kept instead.
    told.record = nullptr;
    told.receiveTimeText = {};
    m_steps.push_back({told, std::string(road.receiveTimeText), std::move(step)});
    for (BeaconListener* listener : m_listeners) {
        listener->beaconReceived(road);
    }
}

size_t BeaconRoad::retryLog() {
    const bool hadEpisode = m_log.episode().has_value();
    const size_t before = m_log.waitingCount();
    const size_t written = m_log.retry();
    reportEpisode(hadEpisode);
    // waitingChanged is told only when the retry changed the number of waiting chunks.
    if (m_observer != nullptr && m_log.waitingCount() != before) {
        m_observer->waitingChanged(m_log.waitingCount());
    }
    return written;
}

std::optional<KissLogError> BeaconRoad::writeWaitingTo(const std::filesystem::path& file) {
    const bool hadEpisode = m_log.episode().has_value();
    const size_t before = m_log.waitingCount();
    std::optional<KissLogError> error = m_log.writeWaitingTo(file);
    reportEpisode(hadEpisode);
    if (m_observer != nullptr && m_log.waitingCount() != before) {
        m_observer->waitingChanged(m_log.waitingCount());
    }
    return error;
}

} // namespace kavetra
