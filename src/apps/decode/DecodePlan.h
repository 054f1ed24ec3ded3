#pragma once

#include "apps/decode/CommandLine.h"
#include "apps/decode/Messages.h"
#include "core/export/CsvExport.h"
#include "core/map/MapProjection.h"
#include "core/orbit/RecordPositions.h"
#include "core/readers/FileFormat.h"
#include "core/readers/InputFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra::cli {

enum class OutputKind { Csv, Tlm, Json, Diag, Map };

// --map's picture: its size in pixels and the channel that colours its dots.
struct MapRequest {
    int width = 1440;
    int height = 720;
    int channel = 8;
};

struct OutputRequest {
    OutputKind kind = OutputKind::Csv;
    // "--csv", for messages.
    std::string option;
    // "-" is standard output.
    std::string path;

    bool isStandardOutput() const { return path == "-"; }
    std::string name() const { return isStandardOutput() ? "standard output" : path; }
};

// What a run reads and writes, checked before anything is read.
struct DecodePlan {
    // In the order they are read: ascending paths.
    std::vector<InputFile> inputs;
    // Without any output option, the CSV table to standard output.
    std::vector<OutputRequest> outputs;
    // The record of the TLM report, and whether it was asked for (not the default).
    long long record = 1;
    bool recordGiven = false;
    // --all: no store; outputs are written as records are read.
    bool all = false;
    // --rx-column: the receive time in the CSV table.
    CsvColumns csvColumns = CsvColumns::Window;
    bool sort = false;
    // The --dedupe window in milliseconds; none without --dedupe.
    std::optional<long long> dedupeMilliseconds;
    // Receive time bounds in milliseconds since 1970 (UTC): since inclusive, until exclusive.
    std::optional<long long> sinceMilliseconds;
    std::optional<long long> untilMilliseconds;
    // Read ahead as little as keeps the run going, not as much as keeps every processor busy:
    // for a program that answers many requests at once.
    bool leanReading = false;
    // --tle: the satellite's position at each record's receive time; none without it.
    std::shared_ptr<const orbit::RecordPositions> positions;
    // --station: the place of the station, for the map.
    std::optional<map::Place> station;
    MapRequest map;

    // Whether anything beyond reading into one store is asked for.
    bool needsPipeline() const {
        return all || sort || dedupeMilliseconds || sinceMilliseconds || untilMilliseconds;
    }

    bool wants(OutputKind kind) const;
};

struct PlanResult {
    DecodePlan plan;
    // Set when the run must not start; every problem has been reported then.
    std::optional<int> exitStatus;
};

// Checks the command line, the inputs (they exist, can be read, have a known format) and the
// outputs (none of them is an input, two never name one file, standard output is used once,
// their folders can be written) before any work. Usage errors give exit status 2, missing or
// unreadable files 1.
PlanResult makeDecodePlan(const DecodeOptions& options, const Messages& messages);

// "--record" as typed: a whole number 1 to the store's capacity (to any number with --all). The
// reason when it is not.
std::optional<std::string> recordProblem(const std::string& text, long long& record,
                                         bool anyNumber = false);

// "--station LAT,LON[,ALT]" as typed: degrees and metres. The reason when it is not such.
std::optional<std::string> stationProblem(const std::string& text,
                                          std::optional<orbit::Observer>& station);

// "--map-size WxH" as typed: 16 to 16384 pixels each way. The reason when it is not such.
std::optional<std::string> mapSizeProblem(const std::string& text, MapRequest& map);

// "--norad N" as typed: a catalogue number (1 to 339999; five characters such as A0001 too).
std::optional<std::string> catalogueProblem(const std::string& text, std::uint32_t& number);

// "--dedupe=SECONDS" as typed: a whole number of seconds, 0 or more. The reason when it is not.
std::optional<std::string> secondsProblem(const std::string& text, long long& milliseconds);

} // namespace kavetra::cli
