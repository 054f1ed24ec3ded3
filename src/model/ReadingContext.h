#pragma once

#include "model/DiagnosticLog.h"
#include "model/RecordStore.h"

#include <string>

namespace kavetra {

// What every frame source reads into: the store, the receive time that the next decoded record
// takes (it carries over from frame to frame and from file to file), and the diagnostic log.
struct ReadingContext {
    RecordStore& store;
    std::string& receiveTimeText;
    DiagnosticLog& diagnostics;
};

} // namespace kavetra
