#pragma once

#include "core/telemetry/ChannelTable.h"

#include <string_view>

namespace kavetra {

// The stable snake-case name of channel `index` (0..34) for the outside world: InfluxDB field
// names, dashboards, `kavetra-decode --list-channels`. Captions repeat across panels, so a key is
// the panel's short name followed by the caption ("com_boot_count", "eps_boot_count"). The keys
// are a fixed table, not derived at run time: a renamed caption must not break a dashboard.
std::string_view channelKey(int index);

} // namespace kavetra
