/*
 * Lists the forwarding targets in one static table, each entry built by entryFor from a sender
 * type and that target's description.
 */
#include "live/ForwardSenders.h"

#include "live/InfluxSender.h"
#include "live/MqttSender.h"
#include "live/SatnogsSender.h"

#include <array>

namespace kavetra {

namespace {

// The lambda captures nothing, so it converts to the plain function pointer that make holds.
template <typename Sender>
ForwardSenderEntry entryFor(const ForwardTargetDescription& description) {
    return {description, &Sender::address, &Sender::problems,
            [](const SenderContext& context) -> std::unique_ptr<ForwardTarget> {
                return std::make_unique<Sender>(context);
            }};
}

} // namespace

std::span<const ForwardSenderEntry> forwardSenders() {
    static const std::array<ForwardSenderEntry, 3> all = {
        entryFor<SatnogsSender>(satnogsTarget),
        entryFor<InfluxSender>(influxTarget),
        entryFor<MqttSender>(mqttTarget),
    };
    return all;
}

} // namespace kavetra
