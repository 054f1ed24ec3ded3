/*
 * Builds the InfluxDB sender on top of HttpSender. The address from the configuration has
 * precision=ns forced into its query, and the Influx token goes along as the request's token. Each
 * batch body is the line protocol that m_points writes for the beacons, tagged with the callsign.
 * m_points starts with the configured positions and takes new ones whenever elementsChanged
 * delivers them.
 */
#include "live/InfluxSender.h"

#include "core/forward/ConfiguredPositions.h"

#include <QUrlQuery>

namespace kavetra {

namespace {

// Our points are timed in nanoseconds (see influxTimestampNs), whatever precision the address
// names.
QUrl withNanosecondPrecision(QUrl url) {
    // Removing first leaves a single precision item: an address ending in ?db=x&precision=s
    // becomes ?db=x&precision=ns rather than carrying both values.
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("precision"));
    query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
    url.setQuery(query);
    return url;
}

} // namespace

InfluxSender::InfluxSender(const SenderContext& context, QObject* parent)
    : HttpSender(
          influxTarget, context,
          withNanosecondPrecision(QUrl(QString::fromStdString(address(context.configuration)))),
          QString::fromStdString(context.configuration.influxToken), parent),
      m_stationTag(context.configuration.callsign) {
    m_points.setPositions(configuredPositions(context.configuration));
}

void InfluxSender::elementsChanged(std::shared_ptr<const orbit::RecordPositions> positions) {
    m_points.setPositions(std::move(positions));
}

std::string InfluxSender::address(const Configuration& configuration) {
    return configuration.influxUrl;
}

QStringList InfluxSender::problems(const Configuration& configuration) {
    if (!QUrlQuery(QUrl(QString::fromStdString(configuration.influxUrl)))
             .hasQueryItem(QStringLiteral("db"))) {
        // InfluxDB 1.x refuses every write that names no database.
        return {QStringLiteral("INFLUX_URL names no database (db=...); every write will fail "
                               "until it does")};
    }
    return {};
}

QByteArray InfluxSender::body(const std::vector<QueuedBeacon>& beacons) {
    return QByteArray::fromStdString(m_points.lines(m_stationTag, beacons));
}

} // namespace kavetra
