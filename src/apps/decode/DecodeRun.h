#pragma once

#include "apps/decode/DecodePlan.h"
#include "apps/decode/Messages.h"
#include "core/telemetry/RecordStore.h"

#include <string>
#include <string_view>

namespace kavetra::cli {

// Reads the plan's inputs into one store, then writes its outputs; says what went wrong and,
// unless quiet, a summary line. Returns the exit status.
int runDecode(const DecodePlan& plan, const Messages& messages);

// Writes one output of a run that read into a store; says what went wrong.
bool writeStoreOutput(const OutputRequest& output, const DecodePlan& plan, const RecordStore& store,
                      std::string_view diagnostics, const std::string& separator,
                      const Messages& messages);

} // namespace kavetra::cli
