#pragma once

#include "core/orbit/RecordPositions.h"
#include "core/telemetry/RecordStore.h"
#include "core/telemetry/TelemetryRecord.h"

#include <string>
#include <vector>

namespace kavetra {

// One object per record and line, LF ended:
// {"record":N,"rtc":"…","flags":"…","rx":"…","values":[35 numbers]}. The texts' bytes are
// taken as Latin-1 characters, since JSON text is Unicode. A record with a position has it after
// "rx": "position":{"lat","lon","height_km"[,"elevation","azimuth","range_km"]} (degrees, km;
// putJsonPosition); one without leaves the key out.
std::string jsonLines(const RecordStore& store);

// The line of one record numbered `recordNumber`, LF included: what jsonLines writes for it.
std::string jsonLine(const TelemetryRecord& record, long long recordNumber,
                     const orbit::RecordPosition* position = nullptr);
void appendJsonLine(std::string& out, const TelemetryRecord& record, long long recordNumber,
                    const orbit::RecordPosition* position = nullptr);

// The same line in two pieces, for writers that format lines before they know the records'
// numbers: its start up to the number, and everything after the number.
void appendJsonLineStart(std::string& out, long long recordNumber);
void appendJsonLineRest(std::string& out, const TelemetryRecord& record,
                        const orbit::RecordPosition* position = nullptr);

// Adds the optional "heard_by" to a line made by jsonLine: the names of the receivers that
// heard the beacon, the first one first, as in {"record":…,"values":[…],"heard_by":["roof","tnc"]}.
void addHeardBy(std::string& line, const std::vector<std::string>& names);

} // namespace kavetra
