/*
 * Defines the three target descriptions and the list that hands them out. SatNOGS and InfluxDB
 * judge answers with deliveryVerdict and MQTT with a verdict of its own; all three keep the
 * default queue limits of ForwardQueue::Limits (1,000,000 beacons, 30 days).
 */
#include "core/forward/ForwardTargetDescription.h"

#include <array>

namespace kavetra {

const ForwardTargetDescription satnogsTarget{
    .name = "SatNOGS DB",
    .metricsLabel = "satnogs",
    .queueFile = "satnogs.queue",
    .configKey = "SIDS_URL",
    .contentType = "application/x-www-form-urlencoded",
    .maxBatch = 1,
    .limits = {},
    .verdict = deliveryVerdict,
};

const ForwardTargetDescription influxTarget{
    .name = "InfluxDB",
    .metricsLabel = "influxdb",
    .queueFile = "influxdb.queue",
    .configKey = "INFLUX_URL",
    .contentType = "text/plain; charset=utf-8",
    .maxBatch = 1000,
    .limits = {},
    .verdict = deliveryVerdict,
};

namespace {

// A beacon is taken only when the answer carries a reason code and that code is below 0x80. A
// missing code or any code of 0x80 and above is retried. For example, 0x00 gives Delivered and
// 0x87 gives Retry.
DeliveryVerdict mqttVerdict(const DeliveryAnswer& answer) {
    return answer.reasonCode && *answer.reasonCode < 0x80 ? DeliveryVerdict::Delivered
                                                          : DeliveryVerdict::Retry;
}

} // namespace

const ForwardTargetDescription mqttTarget{
    .name = "MQTT",
    .metricsLabel = "mqtt",
    .queueFile = "mqtt.queue",
    .configKey = "MQTT_URL",
    .contentType = "application/json",
    .maxBatch = 500,
    .limits = {},
    .verdict = mqttVerdict,
};

std::span<const ForwardTargetDescription* const> forwardTargetDescriptions() {
    // The array's order is the order in which targets are started and shown, so a new target goes
    // in here as well as getting its own description.
    static const std::array<const ForwardTargetDescription*, 3> all = {&satnogsTarget,
                                                                       &influxTarget, &mqttTarget};
    return all;
}

} // namespace kavetra
