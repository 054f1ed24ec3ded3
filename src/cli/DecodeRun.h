#pragma once

#include "cli/DecodePlan.h"
#include "cli/Messages.h"

namespace kavetra::cli {

// Reads the plan's inputs into one store, then writes its outputs; says what went wrong and,
// unless quiet, a summary line. Returns the exit status.
int runDecode(const DecodePlan& plan, const Messages& messages);

} // namespace kavetra::cli
