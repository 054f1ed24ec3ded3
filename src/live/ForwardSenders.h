#pragma once

#include "core/config/ConfigFile.h"
#include "core/forward/ForwardTargetDescription.h"
#include "live/ForwardTarget.h"

#include <QStringList>

#include <memory>
#include <span>
#include <string>

namespace kavetra {

// One forwarding target as the forwarding starts it: its description, what conf.ini says of
// it, and its sender.
struct ForwardSenderEntry {
    const ForwardTargetDescription& description;
    // The address conf.ini gives it; empty when the target is off.
    std::string (*address)(const Configuration& configuration);
    // What conf.ini lacks or gets wrong for it, in words told at start (it runs all the same).
    QStringList (*problems)(const Configuration& configuration);
    std::unique_ptr<ForwardTarget> (*make)(const SenderContext& context);
};

// Every target, in the order of forwardTargetDescriptions().
std::span<const ForwardSenderEntry> forwardSenders();

} // namespace kavetra
