#pragma once

#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"

#include <string>

namespace kavetra {

// What the program works on while it runs: the records, the receive time that the next record
// takes, the diagnostic log, the file opened last and the channel chosen last. Nothing of it is
// saved.
struct ProgramState {
    RecordStore store;
    std::string receiveTimeText;
    // A station runs for months: only the newest part of the diagnostic log is kept.
    DiagnosticLog diagnostics{8u << 20};
    // The path of the file opened last; the exports and screenshots are named after it.
    std::string currentPath;
    int selectedChannel = 0;

    ReadingContext readingContext() { return {store, receiveTimeText, diagnostics}; }
};

} // namespace kavetra
