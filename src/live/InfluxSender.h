#pragma once

#include "core/forward/InfluxLine.h"
#include "live/HttpSender.h"

#include <string>

namespace kavetra {

// An InfluxDB 1.x write endpoint (INFLUX_URL, INFLUX_TOKEN): batches of points in line
// protocol, timed in nanoseconds, tagged with the callsign.
class InfluxSender : public HttpSender {
    Q_OBJECT
public:
    explicit InfluxSender(const SenderContext& context, QObject* parent = nullptr);

    // The address conf.ini gives; empty when the target is off.
    static std::string address(const Configuration& configuration);
    // What conf.ini gets wrong for it, in words.
    static QStringList problems(const Configuration& configuration);

private:
    QByteArray body(const std::vector<QueuedBeacon>& beacons) override;
    void elementsChanged(std::shared_ptr<const orbit::RecordPositions> positions) override;

    InfluxPointWriter m_points;
    std::string m_stationTag;
};

} // namespace kavetra
