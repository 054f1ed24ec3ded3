/*
 * Builds the program's command-line grammar with CLI11 and parses argv into a DecodeOptions,
 * binding each option to a field as plain text or a flag. Only the syntax is checked here: the
 * allowed --format words, and which options need others (--record needs --tlm; --norad, --station
 * and --map need --tle; --map-size and --chart need --map). What the values mean is checked later
 * by makeDecodePlan. Help, version and parse errors set exitStatus so that the caller stops at
 * once; on success exitStatus stays empty.
 */
#include "apps/decode/CommandLine.h"

#include "apps/decode/ExitStatus.h"
#include "core/telemetry/RecordStore.h"
#include "kavetra/Version.h"

#include <CLI/CLI.hpp>

namespace kavetra::cli {

namespace {

// The store's capacity is built into the help text, so the number shown follows
// RecordStore::storeCapacity.
const std::string description =
    "Decodes KAVETRA beacons from KISS logs (.kss), SatNOGS CSV exports (.csv) and text dumps "
    "(.txt) into one store of up to " +
    std::to_string(RecordStore::storeCapacity) +
    " records, or with --all into outputs written as the files are read. Files are read in "
    "ascending order of their paths; FILE - reads standard input (with --format). PATH - means "
    "standard output. Without any output option the CSV table goes to standard output.";

// The exit statuses listed are the ones the rest of the program returns, so keep them in step with
// the constants of ExitStatus.h whenever either one changes.
const std::string footer =
    "Numbers use the decimal separator of the locale (LC_ALL, LC_NUMERIC, LANG). "
    "Text outputs end their lines with CR LF, JSON lines with LF.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was read and every output written\n"
    "  1  a file could not be read or written, or a text dump ended in a failure\n"
    "  2  usage error (nothing was read or written)\n"
    "  3  the store was full: beacons or blocks were read but not stored (--all stores all)\n"
    "\n"
    "Receive times are read as UTC. --since and --until take 2026-12-01, 2026-12-01T12:00 or "
    "2026-12-01T12:00:05; "
    "--since is inclusive, --until exclusive, and both apply before --sort and --dedupe. "
    "Records without a readable receive time (text dumps) lie outside any bound and sort "
    "first. Records are numbered in output order.";

} // namespace

// Returns the options exactly as typed. When exitStatus is empty, the caller goes on to
// makeDecodePlan with parsed.options.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const Messages& messages) {
    ParsedCommandLine parsed;
    DecodeOptions& options = parsed.options;

    // programName names the app, so the usage lines and the "try ... --help" hint below use the
    // same name.
    CLI::App app{description, std::string(programName)};
    app.footer(footer);
    app.set_version_flag("-v,--version", std::string(programName) + " " + KAVETRA_VERSION);
    // IsMember turns any other word into a ParseError and so into a usage exit. An empty format
    // means that each file's reader is chosen by its extension.
    app.add_option("--format", options.format, "Reader for all files (default: by extension)")
        ->check(CLI::IsMember({"kiss", "satnogs", "text"}));
    app.add_option("--csv", options.csvPath, "Write the semicolon CSV table of all records")
        ->type_name("PATH");
    app.add_flag("--rx-column", options.rxColumn,
                 "Add a column rx after time to the CSV table: the receive time as --json writes "
                 "it (empty where there is none)");
    // The pointer is kept so that --record can declare needs(tlm); --record without --tlm is then
    // a parse error.
    CLI::Option* tlm =
        app.add_option("--tlm", options.tlmPath, "Write the TLM report of one record")
            ->type_name("PATH");
    app.add_option("--record", options.record, "Record shown in the TLM report (default 1)")
        ->type_name("N")
        ->needs(tlm);
    app.add_option("--json", options.jsonPath, "Write one JSON object per record and line")
        ->type_name("PATH");
    app.add_option("--diag", options.diagPath,
                   "Write the diagnostic log (frame lengths and payload hex dumps)")
        ->type_name("PATH");
    app.add_flag("-q,--quiet", options.quiet, "Print errors only: no warnings, no summary");
    app.add_flag("--list-channels", options.listChannels,
                 "List the CSV columns' channels (index, panel, caption, unit) and exit");
    app.add_flag("--all", options.all,
                 "No store limit: write every record as it is read, in bounded memory");
    app.add_flag("--sort", options.sort,
                 "Records in order of receive time across all files (equal times keep input "
                 "order); holds the records, which --all spills to $TMPDIR");
    // The flag is bound to a string. A bare --dedupe leaves "true" in it, which is handled after
    // parsing, while --dedupe=SECONDS leaves the text as typed. option_text only changes how the
    // help shows it.
    app.add_flag("--dedupe", options.dedupeSeconds,
                 "Leave out a beacon whose frame equals one already written less than SECONDS "
                 "of receive time away (default " +
                     std::to_string(defaultDedupeSeconds) +
                     "; --dedupe=SECONDS sets it); a text dump block whose clock and values "
                     "equal one written")
        ->option_text("[=SECONDS]");
    app.add_option("--since", options.since, "Only records received at TIME or later (UTC)")
        ->type_name("TIME");
    app.add_option("--until", options.until, "Only records received before TIME (UTC)")
        ->type_name("TIME");
    // Kept so that --norad, --station and --map can each declare needs(tle).
    CLI::Option* tle =
        app.add_option("--tle", options.tlePath,
                       "Add the satellite's position at each record's receive time from the "
                       "two-line element sets in FILE: CSV columns lat, lon, height_km after the "
                       "time columns, a position object in the JSON lines")
            ->type_name("FILE");
    app.add_option("--norad", options.norad,
                   "The catalogue number of the element set used (default " +
                       std::to_string(defaultNoradId) + ")")
        ->type_name("N")
        ->needs(tle);
    app.add_option("--station", options.station,
                   "Add how the station at LAT,LON (degrees, north and east positive) and ALT "
                   "(metres above the ellipsoid, default 0) saw the satellite: CSV columns "
                   "elevation, azimuth, range_km; write --station=-33.9,18.4 for a place south")
        ->type_name("LAT,LON[,ALT]")
        ->needs(tle);
    // --map itself needs --tle, and --map-size and --chart need --map, so giving --chart requires
    // both of the others.
    CLI::Option* map =
        app.add_option("--map", options.mapPath,
                       "Draw the records as dots on a world map at the satellite's position when "
                       "each was received, coloured by a channel's value, into a PNG image")
            ->type_name("PATH")
            ->needs(tle);
    app.add_option("--map-size", options.mapSize,
                   "The map's width and height in pixels (default 1440x720)")
        ->type_name("WxH")
        ->needs(map);
    app.add_option("--chart", options.chart,
                   "The channel (0 to 34, as --list-channels numbers them) that colours the map's "
                   "dots (default 8, the battery voltage)")
        ->type_name("CHANNEL")
        ->needs(map);
    // The positional collects every remaining argument in command-line order; the empty type_name
    // hides a type word in the help.
    app.add_option("FILE", options.files, "Input files; - is standard input")->type_name("");

    try {
        app.parse(argc, argv);
        // Only the count tells whether --dedupe was given, because dedupeSeconds alone cannot show
        // that the flag was present.
        options.dedupe = app.count("--dedupe") > 0;
        // A bare flag reads as "true".
        if (options.dedupe && options.dedupeSeconds == "true") {
            options.dedupeSeconds = std::to_string(defaultDedupeSeconds);
        }
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help and returns its status; the caller only needs to return that
        // status.
        parsed.exitStatus = app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        parsed.exitStatus = app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11 derives CallForHelp and CallForVersion from ParseError, so those two catches must
        // come first, or help and version would be reported as errors.
        messages.error(e.what());
        messages.error("try '" + std::string(programName) + " --help' for more information");
        // Errors go through Messages rather than app.exit, so they share the format of every other
        // message.
        parsed.exitStatus = exitUsage;
    }
    return parsed;
}

} // namespace kavetra::cli
