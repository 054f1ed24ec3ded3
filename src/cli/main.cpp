// kavetra-decode: reads KISS logs, SatNOGS CSV exports and text dumps the way the window's File
// commands do, and writes the CSV table, the TLM report, JSON lines and the diagnostic log.

#include "export/CsvExport.h"
#include "export/TlmReport.h"
#include "model/RecordViewTexts.h"
#include "sources/FileBytes.h"
#include "sources/FileFormat.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace kavetra;

// Exit statuses: 2 for usage problems (a bad option, an unknown extension, a --record past the
// records read), 1 when an input or an output failed, 0 otherwise.
constexpr int exitOk = 0;
constexpr int exitReadFailure = 1;
constexpr int exitUsage = 2;

// Filled by CLI11 in main; an empty path means that output is not written, and an empty format
// means each file's extension decides.
struct Options {
    std::string format;
    std::string csvPath;
    std::string tlmPath;
    int record = 1;
    std::string jsonPath;
    std::string diagPath;
    std::vector<std::string> files;
};

// The decimal separator of the user's locale, from LC_ALL, LC_NUMERIC or LANG. The C locale
// is restored afterwards so that nothing else in the process formats numbers differently.
std::string localeDecimalSeparator() {
    std::string separator = ".";
    // An empty locale name takes the locale from the environment; when that locale cannot be set,
    // the separator stays ".".
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        // decimal_point points into the C library's locale data, so it is copied into separator
        // before the locale is set back to "C".
        const char* point = std::localeconv()->decimal_point;
        if (point != nullptr && *point != '\0') {
            separator = point;
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

// Texts in records hold one byte per character; JSON wants those characters as Unicode.
std::string latin1ToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // ASCII bytes pass unchanged; every other byte becomes two UTF-8 bytes, e.g. 0xE9 gives
        // 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
        if (code < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | code >> 6));
            utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return utf8;
}

std::string jsonLines(const RecordStore& store) {
    std::string text;
    // Records are numbered from 1, the way recordAt takes them, and the same number goes into the
    // line.
    for (int n = 1; n <= store.recordCount(); ++n) {
        const TelemetryRecord& record = store.recordAt(n);
        // ordered_json keeps keys in insertion order, so every line reads record, rtc, flags, rx,
        // values.
        nlohmann::ordered_json line;
        line["record"] = n;
        line["rtc"] = latin1ToUtf8(record.rtcText);
        line["flags"] = latin1ToUtf8(record.subsystemFlags);
        line["rx"] = latin1ToUtf8(record.rxTimeText);
        line["values"] = record.channelValues;
        text += line.dump();
        text += '\n';
    }
    return text;
}

// Writes an output; "-" is standard output. Returns false after telling the user why not.
bool writeOutput(const std::string& path, std::string_view bytes) {
    if (path == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        // On standard output, success is judged by the fflush result alone.
        return std::fflush(stdout) == 0;
    }
    const std::string error = writeFileBytes(path, bytes);
    if (!error.empty()) {
        std::cerr << "kavetra-decode: cannot write " << path << ": " << error << '\n';
        return false;
    }
    return true;
}

std::string oneLine(std::string text) {
    // Each CR LF pair becomes one space, so a reader's multi-line message fits on one error line;
    // a lone CR or LF is left as it is.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.replace(at, 2, " ");
    }
    return text;
}

int run(const Options& options) {
    // Every file's reader is known before anything is read.
    std::vector<std::pair<std::string, FileFormat>> files;
    // A --format given applies to every file; otherwise each file's extension decides, and an
    // unknown one stops the run with status 2 before any file is read.
    const std::optional<FileFormat> forced = formatFromName(options.format);
    for (const std::string& file : options.files) {
        const std::optional<FileFormat> format = forced ? forced : formatFromExtension(file);
        if (!format) {
            std::cerr << "kavetra-decode: " << file
                      << ": unknown extension (use .kss, .csv or .txt, or --format)\n";
            return exitUsage;
        }
        files.emplace_back(file, *format);
    }
    // Daily logs named by date are thus read in date order, as the window reads them.
    std::sort(files.begin(), files.end());

    RecordStore store;
    std::string receiveTimeText;
    // Nobody reads the diagnostic log unless --diag asks for it: keep none and build none.
    DiagnosticLog diagnostics(options.diagPath.empty() ? 0 : DiagnosticLog::unlimited);
    // One context for all files: the records of every file go into the same store, up to its
    // capacity.
    ReadingContext context{store, receiveTimeText, diagnostics};
    int status = exitOk;
    std::int64_t beaconsNotStored = 0;
    std::int64_t blocksNotStored = 0;

    for (const auto& [file, format] : files) {
        const ImportResult result = readFile(format, file, context);
        (format == FileFormat::TextDump ? blocksNotStored : beaconsNotStored) += result.notStored;
        // Only a file that cannot be opened ends the reading. The files after it are skipped, but
        // the outputs are still written from what was read.
        if (result.status == ImportStatus::CannotOpen) {
            std::cerr << "kavetra-decode: cannot read " << file << "; later files were not read\n";
            status = exitReadFailure;
            break;
        }
        // A failure that only means the store filled up is reported once in the summary below, not
        // per file, and does not change the exit status.
        if ((result.status == ImportStatus::Failed && !result.storeFull()) ||
            result.status == ImportStatus::ReadError) {
            std::cerr << "kavetra-decode: " << file << ": " << oneLine(result.message) << '\n';
            status = exitReadFailure;
        }
    }
    if (beaconsNotStored > 0 || blocksNotStored > 0) {
        std::cerr << "kavetra-decode: the store is full (" << RecordStore::storeCapacity
                  << " records): ";
        if (beaconsNotStored > 0) {
            std::cerr << beaconsNotStored << " beacons";
        }
        if (beaconsNotStored > 0 && blocksNotStored > 0) {
            std::cerr << " and ";
        }
        if (blocksNotStored > 0) {
            std::cerr << blocksNotStored << " blocks";
        }
        std::cerr << " were not stored\n";
    }

    // The locale's separator is used for the CSV and TLM numbers; the JSON numbers come from
    // nlohmann and are not affected.
    const std::string separator = localeDecimalSeparator();
    bool written = true;
    if (!options.csvPath.empty()) {
        // With &= the remaining outputs are still tried after one fails, so each failure gets its
        // own message.
        written &= writeOutput(options.csvPath, csvExportText(store, separator));
    }
    if (!options.tlmPath.empty()) {
        RecordViewTexts view = RecordViewTexts::initial();
        // With no records the report shows the initial view, and --record is not checked against a
        // count.
        if (store.recordCount() > 0) {
            // CLI11 bounds --record only by the store's capacity; the number actually read is
            // known only here. Returning here also skips the JSON and diagnostic outputs, while a
            // CSV already written stays.
            if (options.record > store.recordCount()) {
                std::cerr << "kavetra-decode: --record " << options.record << ": only "
                          << store.recordCount() << " records were read\n";
                return exitUsage;
            }
            view.showValues(store.recordAt(options.record), separator);
        }
        written &= writeOutput(options.tlmPath, tlmReportText(view));
    }
    if (!options.jsonPath.empty()) {
        written &= writeOutput(options.jsonPath, jsonLines(store));
    }
    if (!options.diagPath.empty()) {
        written &= writeOutput(options.diagPath, diagnostics.text());
    }
    // A failed output makes the status 1 even when every input was read; otherwise the reading
    // status stands.
    return written ? status : exitReadFailure;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Decodes KAVETRA beacons from KISS logs (.kss), SatNOGS CSV exports (.csv) and "
                 "text dumps (.txt). Files are read in ascending order of their paths into one "
                 "store of up to 10000 records. PATH - means standard output.",
                 "kavetra-decode"};
    app.set_version_flag("--version", std::string("kavetra-decode ") + KAVETRA_VERSION);
    app.add_option("--format", options.format, "Reader for all files (default: by extension)")
        ->check(CLI::IsMember({"kiss", "satnogs", "text"}));
    app.add_option("--csv", options.csvPath, "Write the semicolon CSV table of all records");
    CLI::Option* tlm =
        app.add_option("--tlm", options.tlmPath, "Write the TLM report of one record");
    // needs(tlm) makes --record without --tlm a parse error.
    app.add_option("--record", options.record, "Record shown in the TLM report (default 1)")
        ->needs(tlm)
        ->check(CLI::Range(1, RecordStore::storeCapacity));
    app.add_option("--json", options.jsonPath, "Write one JSON object per record and line");
    app.add_option("--diag", options.diagPath, "Write the diagnostic log");
    app.add_option("FILE", options.files, "Input files")->required();

    try {
        // Help and version are printed by app.exit and end with its status. Any other parse error
        // prints its message through app.exit but always ends with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return exitUsage;
    }
    return run(options);
}
