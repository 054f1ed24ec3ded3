#pragma once

#include "apps/decode/DecodePlan.h"
#include "apps/decode/Messages.h"

namespace kavetra::cli {

// A run with --all, --sort, --dedupe, --since or --until: the inputs are read in parallel and
// their records pass, in reading order, the time bounds, the sorting, the leaving out of copies
// and then the store (or, with --all, the outputs directly, as they come). Returns the exit
// status.
int runArchive(const DecodePlan& plan, const Messages& messages);

} // namespace kavetra::cli
