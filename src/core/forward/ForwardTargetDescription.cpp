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

std::span<const ForwardTargetDescription* const> forwardTargetDescriptions() {
    static const std::array<const ForwardTargetDescription*, 2> all = {&satnogsTarget,
                                                                       &influxTarget};
    return all;
}

} // namespace kavetra
