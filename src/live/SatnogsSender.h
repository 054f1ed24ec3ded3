#pragma once

#include "core/forward/SatnogsForm.h"
#include "live/HttpSender.h"

namespace kavetra {

// The SatNOGS DB telemetry API (SIDS_URL): one frame per form post, with the station's
// callsign and position.
class SatnogsSender : public HttpSender {
    Q_OBJECT
public:
    explicit SatnogsSender(const SenderContext& context, QObject* parent = nullptr);

    // The address conf.ini gives; empty when the target is off.
    static std::string address(const Configuration& configuration);
    // The station's fields that conf.ini lacks, in words (posting goes on without them).
    static QStringList problems(const Configuration& configuration);

private:
    QByteArray body(const std::vector<QueuedBeacon>& beacons) override;

    SatnogsStation m_station;
};

} // namespace kavetra
