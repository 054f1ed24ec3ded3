/*
 * Describes the SatNOGS telemetry target: the station's fields are taken once from the
 * configuration, problems() names the keys it lacks, and body() turns one beacon plus those fields
 * into a URL-encoded form for the HttpSender base.
 */
#include "live/SatnogsSender.h"

#include "kavetra/Version.h"

namespace kavetra {

SatnogsSender::SatnogsSender(const SenderContext& context, QObject* parent)
    : HttpSender(satnogsTarget, context,
                 QUrl(QString::fromStdString(address(context.configuration))), QString(), parent) {
    const Configuration& configuration = context.configuration;
    // A missing latitude or longitude is sent as 0; problems() reports it, and posting goes on.
    m_station = {configuration.callsign, configuration.latitude.value_or(0),
                 configuration.longitude.value_or(0), configuration.noradId,
                 std::string("kavetra ") + KAVETRA_VERSION};
}

std::string SatnogsSender::address(const Configuration& configuration) {
    return configuration.sidsUrl;
}

QStringList SatnogsSender::problems(const Configuration& configuration) {
    // Only the keys that are missing are named.
    QStringList missing;
    if (configuration.callsign.empty()) {
        missing << QStringLiteral("CALLSIGN");
    }
    if (!configuration.latitude) {
        missing << QStringLiteral("LATITUDE");
    }
    if (!configuration.longitude) {
        missing << QStringLiteral("LONGITUDE");
    }
    if (missing.isEmpty()) {
        return {};
    }
    // With LATITUDE and LONGITUDE missing this reads "LATITUDE and LONGITUDE belong in conf.ini
    // beside SIDS_URL; posting without them"; with all three it reads "CALLSIGN, LATITUDE and
    // LONGITUDE".
    const bool one = missing.size() == 1;
    const QString keys = one ? missing.front()
                             : missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
                                   QStringLiteral(" and ") + missing.back();
    return {QStringLiteral("%1 %2 in conf.ini beside SIDS_URL; posting without %3")
                .arg(keys, one ? QStringLiteral("belongs") : QStringLiteral("belong"),
                     one ? QStringLiteral("it") : QStringLiteral("them"))};
}

// Only the first beacon is encoded, so `beacons` must not be empty.
QByteArray SatnogsSender::body(const std::vector<QueuedBeacon>& beacons) {
    // The description allows one beacon per request.
    return QByteArray::fromStdString(formUrlEncode(satnogsFormFields(m_station, beacons.front())));
}

} // namespace kavetra
