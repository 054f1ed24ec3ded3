#pragma once

#include "core/forward/ForwardQueue.h"
#include "core/forward/RetryPolicy.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace kavetra {

// What the programs know of one forwarding target apart from how its sender talks to it: the
// queues, the messages, the station's status, metrics and page and `--status` take everything
// they show of a target from here, so that a new target is one description and one sender (in
// src/live) and nothing that branches on which target it is.
struct ForwardTargetDescription {
    // How the operator knows it ("SatNOGS DB"): in every message, the status and the page.
    std::string_view name;
    // The `target` label of its metrics ("satnogs"): stable, dashboards and alert rules use it.
    std::string_view metricsLabel;
    // Its durable queue in the state folder ("satnogs.queue"; the acknowledgement beside it).
    std::string_view queueFile;
    // The conf.ini key that turns it on (for messages that send the operator there).
    std::string_view configKey;
    // The media type of a request's body: the request format.
    std::string_view contentType;
    // Beacons one request carries at most.
    std::size_t maxBatch = 1;
    // The bounds of its queue: beyond them the oldest beacons are dropped.
    ForwardQueue::Limits limits;
    // Which answers are final (the beacons leave the queue, delivered or rejected) and which
    // are tried again.
    DeliveryVerdict (*verdict)(const DeliveryAnswer& answer) = deliveryVerdict;
};

// The SatNOGS DB telemetry API: one frame per form post.
extern const ForwardTargetDescription satnogsTarget;
// An InfluxDB 1.x write endpoint: line protocol, up to 1000 points per request.
extern const ForwardTargetDescription influxTarget;
// An MQTT broker: one JSON message per beacon with QoS 1, up to 500 on their way at once; a
// beacon is taken only with a PUBACK below 0x80, and nothing is ever final otherwise (a refusal
// names a topic or a quota, not the beacon).
extern const ForwardTargetDescription mqttTarget;

// Every target the programs know, in the order they are started and shown.
std::span<const ForwardTargetDescription* const> forwardTargetDescriptions();

} // namespace kavetra
