/*
 * Turns the parsed command line into a DecodePlan and checks it before any input is read.
 * makeDecodePlan runs five steps in a fixed order, all sharing one Checker that records whether a
 * usage error or a file error was reported: choices, outputs, inputs, output collisions, then
 * positions. planInputs returns the device and inode of each input, which checkOutputs compares
 * against, and planPositions reads the element file only when no usage error has been seen so far.
 * Most checks go on after an error, so that one run reports every problem. The exported *Problem
 * helpers each parse one option's text, writing the value or returning the reason it is wrong.
 */
#include "apps/decode/DecodePlan.h"

#include "apps/decode/ExitStatus.h"
#include "apps/decode/OutputFile.h"
#include "core/io/FileBytes.h"
#include "core/io/FileDescriptor.h"
#include "core/io/SystemError.h"
#include "core/orbit/ElementSet.h"
#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/telemetry/RecordStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kavetra::cli {

namespace {

namespace fs = std::filesystem;

// A file's identity: the same file has the same one, whatever the spelling of its path and
// through any symbolic link.
struct FileIdentity {
    // Device and inode together; neither one alone identifies a file across filesystems.
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino};
}

// stat follows symbolic links, so a link and its target get the same identity. An output that does
// not exist yet gets none.
std::optional<FileIdentity> identityOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

// A regular file open as standard input or output can be one of the files named.
std::optional<FileIdentity> identityOfStream(int fd) {
    struct stat info {};
    // Pipes and terminals get no identity, so they never clash with a named input or output.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return identityOf(info);
}

// Why an existing input cannot be read, or nothing. Regular files are opened to find out;
// FIFOs are not, since opening one would take its writer's data away.
std::optional<std::string> readProblem(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link reports the error of the missing target.
    if (::stat(path.c_str(), &info) != 0) {
        return systemErrorText(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        // EISDIR makes the message for a directory read like the system's own text.
        return systemErrorText(EISDIR);
    }
    if (S_ISREG(info.st_mode)) {
        // For a regular file, opening it for reading is the surest test of permission. The
        // descriptor is used only for that test.
        if (const OpenedFile opened = FileDescriptor::open(path, O_RDONLY); !opened.ok()) {
            return systemErrorText(opened.error);
        }
        return std::nullopt;
    }
    // For FIFOs and devices only the permission is tested, with access(), which opens nothing.
    if (::access(path.c_str(), R_OK) != 0) {
        return systemErrorText(errno);
    }
    return std::nullopt;
}

// Paths compared after following links, for outputs that do not exist yet.
std::string normalPath(const std::string& path) {
    // absolute then weakly_canonical resolves the links of the part of the path that exists and
    // normalises the rest, so "out/../a.csv" and "a.csv" compare equal. On an error the path is
    // returned as typed.
    std::error_code error;
    const fs::path normal = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path : normal.string();
}

using InputIdentities = std::vector<std::pair<FileIdentity, std::string>>;

// Records whether each kind of error was reported. makeDecodePlan gives a usage error precedence
// over a file error.
struct Checker {
    const Messages& messages;
    bool usageError = false;
    bool fileError = false;

    void usage(std::string_view text) {
        messages.error(text);
        usageError = true;
    }
    void file(std::string_view name, std::string_view reason) {
        messages.fileError(name, reason);
        fileError = true;
    }
};

// The choices of the command line: that it names files, the record, the --dedupe window, the
// time bounds.
void planChoices(const DecodeOptions& options, DecodePlan& plan, Checker& check) {
    if (options.files.empty()) {
        // Reported as a usage error, but planning goes on so that later problems are reported as
        // well.
        check.usage("no input file (FILE - reads standard input)");
    }
    plan.all = options.all;
    plan.sort = options.sort;
    plan.csvColumns = options.rxColumn ? CsvColumns::WithReceiveTime : CsvColumns::Window;
    if (!options.record.empty()) {
        plan.recordGiven = true;
        // --all is passed as anyNumber, so with --all the record may lie beyond the store's
        // capacity.
        if (const auto problem = recordProblem(options.record, plan.record, options.all)) {
            check.usage("--record " + options.record + ": " + *problem);
        }
    }
    if (!options.mapSize.empty()) {
        if (const auto problem = mapSizeProblem(options.mapSize, plan.map)) {
            check.usage("--map-size " + options.mapSize + ": " + *problem);
        }
    }
    if (!options.chart.empty()) {
        int channel = -1;
        const char* end = options.chart.data() + options.chart.size();
        // The whole text must be consumed and from_chars takes no '+' sign: "8x" and "+8" are
        // rejected, and "-1" fails the range test.
        const auto [stop, error] = std::from_chars(options.chart.data(), end, channel);
        if (error != std::errc() || stop != end || channel < 0 || channel >= channelCount) {
            check.usage("--chart " + options.chart + ": a channel is 0 to " +
                        std::to_string(channelCount - 1) + " (--list-channels lists them)");
        } else {
            plan.map.channel = channel;
        }
    }
    if (options.dedupe) {
        // A bare --dedupe already holds the default here, because parseCommandLine replaced
        // "true".
        long long milliseconds = 0;
        if (const auto problem = secondsProblem(options.dedupeSeconds, milliseconds)) {
            check.usage("--dedupe=" + options.dedupeSeconds + ": " + *problem);
        } else {
            plan.dedupeMilliseconds = milliseconds;
        }
    }
    // Each bound is paired with its option name and its target, so one loop handles both bounds. A
    // target is set only when its text parses.
    const std::pair<const char*, std::pair<const std::string*, std::optional<long long>*>>
        bounds[] = {{"--since", {&options.since, &plan.sinceMilliseconds}},
                    {"--until", {&options.until, &plan.untilMilliseconds}}};
    for (const auto& [option, bound] : bounds) {
        if (bound.first->empty()) {
            continue;
        }
        if (const auto time = commandLineTime(*bound.first)) {
            *bound.second = *time;
        } else {
            check.usage(
                std::string(option) + " " + *bound.first +
                ": not a time (use 2026-12-01, 2026-12-01T12:00 or 2026-12-01T12:00:05, UTC)");
        }
    }
}

// The outputs asked for (the CSV table to standard output without any), of which at most one
// goes to standard output.
void planOutputs(const DecodeOptions& options, DecodePlan& plan, Checker& check) {
    // The order of this table fixes the order of plan.outputs and therefore of any messages about
    // them.
    const std::pair<OutputKind, std::pair<const char*, const std::string*>> requested[] = {
        {OutputKind::Csv, {"--csv", &options.csvPath}},
        {OutputKind::Tlm, {"--tlm", &options.tlmPath}},
        {OutputKind::Json, {"--json", &options.jsonPath}},
        {OutputKind::Diag, {"--diag", &options.diagPath}},
        {OutputKind::Map, {"--map", &options.mapPath}},
    };
    for (const auto& [kind, option] : requested) {
        if (!option.second->empty()) {
            plan.outputs.push_back({kind, option.first, *option.second});
        }
    }
    if (plan.outputs.empty()) {
        // The default output is added only when no output option was given.
        plan.outputs.push_back({OutputKind::Csv, "--csv", "-"});
    }
    // This check runs after the default is added, so "--rx-column" with no output option is
    // accepted, since it applies to the default CSV table.
    if (options.rxColumn && !plan.wants(OutputKind::Csv)) {
        check.usage("--rx-column: no CSV table is written (--csv PATH writes one)");
    }
    std::vector<const OutputRequest*> toStandardOutput;
    for (const OutputRequest& output : plan.outputs) {
        if (output.isStandardOutput()) {
            toStandardOutput.push_back(&output);
        }
    }
    // For example, "--csv - --json -" is reported as "--csv - and --json -: only one output can go
    // to standard output".
    if (toStandardOutput.size() > 1) {
        std::string options;
        for (const OutputRequest* output : toStandardOutput) {
            options += (options.empty() ? "" : " and ") + output->option + " -";
        }
        check.usage(options + ": only one output can go to standard output");
    }
}

// The inputs: each is there and readable, and its reader is known. Returns their identities,
// which no output may have.
InputIdentities planInputs(const DecodeOptions& options, DecodePlan& plan, Checker& check) {
    const std::optional<FileFormat> forced = formatFromName(options.format);
    InputIdentities inputIdentities;
    bool standardInputSeen = false;
    for (const std::string& path : options.files) {
        // The Kiss format is a placeholder; it is replaced before the input is pushed.
        InputFile input{path, FileFormat::Kiss};
        if (input.isStandardInput()) {
            if (standardInputSeen) {
                check.usage("-: standard input can be read only once");
                // A rejected input is skipped, so it is neither read nor checked for an identity.
                continue;
            }
            standardInputSeen = true;
            if (!forced) {
                check.usage("-: standard input needs --format (it has no extension)");
                continue;
            }
            // Standard input gets an identity only when it is a regular file, so redirecting from
            // a file that is also named as an output is caught.
            if (const auto identity = identityOfStream(STDIN_FILENO)) {
                inputIdentities.emplace_back(*identity, "standard input");
            }
        } else {
            if (const auto problem = readProblem(path)) {
                // A missing or unreadable file counts as a file error, not a usage error.
                check.file(path, *problem);
                continue;
            }
            if (const auto identity = identityOfPath(path)) {
                inputIdentities.emplace_back(*identity, path);
            }
        }
        // --format, when given, overrides every extension.
        const std::optional<FileFormat> format = forced ? forced : formatFromExtension(path);
        if (!format) {
            check.usage(path + ": unknown extension (use .kss, .csv or .txt, or --format)");
            continue;
        }
        input.format = *format;
        plan.inputs.push_back(std::move(input));
    }
    // Daily logs named by date are thus read in date order, as the window reads them.
    std::stable_sort(plan.inputs.begin(), plan.inputs.end(),
                     [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    return inputIdentities;
}

// --tle, --norad, --station: the element set is read and picked now, so that a run never
// starts without the positions it was asked for.
void planPositions(const DecodeOptions& options, DecodePlan& plan, Checker& check) {
    if (options.tlePath.empty()) {
        return;
    }
    std::uint32_t catalogue = defaultNoradId;
    if (!options.norad.empty()) {
        if (const auto problem = catalogueProblem(options.norad, catalogue)) {
            check.usage("--norad " + options.norad + ": " + *problem);
        }
    }
    std::optional<orbit::Observer> station;
    if (!options.station.empty()) {
        if (const auto problem = stationProblem(options.station, station)) {
            check.usage("--station " + options.station + ": " + *problem);
        } else {
            // Only latitude and longitude are kept for the map; the full Observer, with its
            // altitude, goes to RecordPositions below.
            plan.station = map::Place{station->place().latitude, station->place().longitude};
        }
    }
    // The element file is not read once any step has reported a usage error, because the run would
    // end with a usage status anyway.
    if (check.usageError) {
        return;
    }
    // readProblem runs first so that a directory or a permission problem gets a precise message. A
    // failure of readFileBytes falls back to errno.
    if (const auto problem = readProblem(options.tlePath)) {
        check.file(options.tlePath, *problem);
        return;
    }
    const std::optional<std::string> text = readFileBytes(options.tlePath);
    if (!text) {
        check.file(options.tlePath, systemErrorText(errno));
        return;
    }
    const orbit::ElementSetRead read = orbit::findElementSet(*text, catalogue);
    if (!read.ok()) {
        check.file(options.tlePath, read.error);
        return;
    }
    // Built once here so that a bad element set stops the run before any input is read. The
    // station, when given, is passed in with it.
    plan.positions = std::make_shared<const orbit::RecordPositions>(*read.set, station);
}

// The outputs: never an input, never one file twice, and their folders can be written.
void checkOutputs(const DecodePlan& plan, const InputIdentities& inputIdentities, Checker& check) {
    // Returns the name of the input with the same identity. An output without an identity matches
    // no input.
    const auto inputNamed = [&](const std::optional<FileIdentity>& identity) -> const std::string* {
        for (const auto& [inputIdentity, name] : inputIdentities) {
            if (identity && *identity == inputIdentity) {
                return &name;
            }
        }
        return nullptr;
    };
    std::vector<std::pair<std::string, const OutputRequest*>> outputPaths;
    // Any number of outputs may be thrown away.
    const std::optional<FileIdentity> nullDevice = identityOfPath("/dev/null");
    for (const OutputRequest& output : plan.outputs) {
        // Standard output is checked by its descriptor, so "> a.kss" with a.kss as an input is
        // caught.
        const std::optional<FileIdentity> identity = output.isStandardOutput()
                                                         ? identityOfStream(STDOUT_FILENO)
                                                         : identityOfPath(output.path);
        const std::string label =
            output.isStandardOutput() ? "standard output" : output.option + " " + output.path;
        // This test comes before the skips below, so even standard output or a device cannot be an
        // input.
        if (const std::string* input = inputNamed(identity)) {
            check.usage(label + ": the output would replace the input file " + *input);
            continue;
        }
        // Standard output is not added to outputPaths; planOutputs already allows it only once.
        if (output.isStandardOutput() || (identity && nullDevice && *identity == *nullDevice)) {
            continue;
        }
        const std::string normal = normalPath(output.path);
        bool repeated = false;
        for (const auto& [otherPath, other] : outputPaths) {
            const std::optional<FileIdentity> otherIdentity = identityOfPath(other->path);
            // Two tests are needed. The normalised path catches files that do not exist yet, such
            // as "out.csv" and "./out.csv". The identity catches existing files reached through
            // different links.
            if (otherPath == normal || (identity && otherIdentity && *identity == *otherIdentity)) {
                check.usage(label + ": the same file as " + other->option + " " + other->path);
                repeated = true;
                break;
            }
        }
        if (repeated) {
            continue;
        }
        outputPaths.emplace_back(normal, &output);
        // The folder check runs once per distinct file; an empty string means no problem.
        const std::string problem = OutputFile::precheck(output.path);
        if (!problem.empty()) {
            check.file(output.path, problem);
        }
    }
}

} // namespace

// Includes the default CSV output once planOutputs has run.
bool DecodePlan::wants(OutputKind kind) const {
    return std::any_of(outputs.begin(), outputs.end(),
                       [kind](const OutputRequest& output) { return output.kind == kind; });
}

std::optional<std::string> recordProblem(const std::string& text, long long& record,
                                         bool anyNumber) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no '+' sign and no spaces, so "+3" and " 3" are rejected as not whole
    // numbers.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return "not a whole number";
    }
    if (error == std::errc::result_out_of_range) {
        // An out-of-range number is replaced by one that fails the same way. For example,
        // "-99999999999999999999" becomes -1 and gets "must be 1 or more". A huge positive number
        // becomes the capacity plus one, which gives the capacity message without --all and "too
        // large" with it.
        value = text.front() == '-' ? -1 : RecordStore::storeCapacity + 1LL;
    }
    if (error == std::errc::result_out_of_range && anyNumber && value > 0) {
        return "too large";
    }
    if (value < 1) {
        return "must be 1 or more";
    }
    if (value > RecordStore::storeCapacity && !anyNumber) {
        return "must be " + std::to_string(RecordStore::storeCapacity) +
               " or less (the store holds no more records)";
    }
    record = value;
    return std::nullopt;
}

std::optional<std::string> stationProblem(const std::string& text,
                                          std::optional<orbit::Observer>& station) {
    // When ALT is omitted, values[2] stays 0, the default altitude of the station.
    double values[3] = {0, 0, 0};
    size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (true) {
        // The test comes at the top of the loop, so "1,2,3,4" is rejected when the fourth number
        // is reached.
        if (count == 3) {
            return "more than LAT,LON,ALT";
        }
        const auto [stop, error] = std::from_chars(at, end, values[count]);
        // from_chars for doubles accepts "inf" and "nan", so finiteness is tested separately. A
        // trailing comma, as in "1,2,", fails here because nothing follows it.
        if (error != std::errc() || !std::isfinite(values[count])) {
            return "not LAT,LON[,ALT] (degrees and metres, such as 49.01,8.41,115)";
        }
        ++count;
        at = stop;
        if (at == end) {
            break;
        }
        if (*at != ',') {
            return "not LAT,LON[,ALT] (degrees and metres, such as 49.01,8.41,115)";
        }
        ++at;
    }
    if (count < 2) {
        return "not LAT,LON[,ALT] (degrees and metres, such as 49.01,8.41,115)";
    }
    // The bounds are inclusive: 90 and -180 are accepted.
    if (std::fabs(values[0]) > 90.0) {
        return "the latitude must be -90 to 90 degrees";
    }
    if (std::fabs(values[1]) > 180.0) {
        return "the longitude must be -180 to 180 degrees";
    }
    // Below the deepest place on land, above any mountain by far: a mistyped unit.
    if (values[2] < -500.0 || values[2] > 100000.0) {
        return "the altitude must be -500 to 100000 metres";
    }
    station.emplace(values[0], values[1], values[2]);
    return std::nullopt;
}

std::optional<std::string> mapSizeProblem(const std::string& text, MapRequest& map) {
    // The limits of each side in pixels, both inclusive.
    constexpr int smallest = 16;
    constexpr int largest = 16384;
    int width = 0;
    int height = 0;
    const char* const end = text.data() + text.size();
    const auto [afterWidth, widthError] = std::from_chars(text.data(), end, width);
    // Either 'x' or 'X' is accepted. "1440x" and "1440 x720" are rejected.
    if (widthError != std::errc() || afterWidth == end ||
        (*afterWidth != 'x' && *afterWidth != 'X')) {
        return "not WIDTHxHEIGHT in pixels (such as 1440x720)";
    }
    const auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, height);
    if (heightError != std::errc() || afterHeight != end) {
        return "not WIDTHxHEIGHT in pixels (such as 1440x720)";
    }
    if (width < smallest || height < smallest || width > largest || height > largest) {
        return "width and height must be " + std::to_string(smallest) + " to " +
               std::to_string(largest) + " pixels";
    }
    map.width = width;
    map.height = height;
    return std::nullopt;
}

std::optional<std::string> catalogueProblem(const std::string& text, std::uint32_t& number) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Plain digits come first, so "12345" is read as a number. "00000" stops here with the range
    // message and never reaches the five-character form.
    if (!text.empty() && stop == end && error == std::errc()) {
        if (value < 1 || value > 339999) {
            return "a catalogue number is 1 to 339999";
        }
        number = value;
        return std::nullopt;
    }
    // Text such as "A0001" fails the digit parse and is tried by parseCatalogueNumber only when it
    // is exactly five characters long.
    if (text.size() == 5) {
        if (const auto parsed = orbit::parseCatalogueNumber(text)) {
            number = *parsed;
            return std::nullopt;
        }
    }
    return "not a catalogue number (such as 99871, or A0001 for 100001)";
}

std::optional<std::string> secondsProblem(const std::string& text, long long& milliseconds) {
    // A window of more than a century gains nothing and would overflow as milliseconds.
    constexpr long long maxSeconds = 100LL * 366 * 86400;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return "not a whole number of seconds";
    }
    // Out-of-range text is reported with the upper limit.
    if (error == std::errc::result_out_of_range || value > maxSeconds) {
        return "must be " + std::to_string(maxSeconds) + " or less";
    }
    if (value < 0) {
        return "must be 0 or more";
    }
    // For example, "30" gives 30000 milliseconds. Zero is accepted as a window.
    milliseconds = value * 1000;
    return std::nullopt;
}

PlanResult makeDecodePlan(const DecodeOptions& options, const Messages& messages) {
    PlanResult result;
    Checker check{messages};
    // The order matters: planInputs must run before checkOutputs, which needs the input
    // identities, and planPositions comes last so that it can see every earlier usage error.
    planChoices(options, result.plan, check);
    planOutputs(options, result.plan, check);
    const InputIdentities inputs = planInputs(options, result.plan, check);
    checkOutputs(result.plan, inputs, check);
    planPositions(options, result.plan, check);
    // When both kinds of error were reported, the exit status is the usage status.
    if (check.usageError) {
        result.exitStatus = exitUsage;
    } else if (check.fileError) {
        result.exitStatus = exitFileFailure;
    }
    return result;
}

} // namespace kavetra::cli
