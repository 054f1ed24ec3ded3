/*
 * Carries out --passes without starting a station. It finds conf.ini from the same candidates as
 * the station: --config, the program's folder, then the XDG config folder and HOME. It prefers a
 * TLE_URL copy that a station has fetched into a state folder, and otherwise reads TLE_FILE. From
 * the elements it picks the set of NORAD_ID, searches passes for options.days days from now and
 * prints them as a table or JSON on standard output. Each blocking problem prints one
 * "kavetra-station: " line on standard error and returns 1. conf.ini's own problems are printed
 * but do not stop it.
 */
#include "apps/station/StationPasses.h"

#include "apps/station/Station.h"
#include "apps/station/StationPaths.h"
#include "core/config/ConfigLocation.h"
#include "core/config/UrlText.h"
#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/PassReport.h"
#include "core/orbit/Passes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kavetra {

namespace {

// The message form of StationMessages on a terminal; the exit status is always 1.
int failed(const std::string& text) {
    std::fputs(("kavetra-station: " + text + "\n").c_str(), stderr);
    return 1;
}

} // namespace

int printStationPasses(const StationOptions& options) {
    namespace fs = std::filesystem;
    std::optional<fs::path> named;
    if (options.configPath) {
        named = fs::path(*options.configPath);
    }
    std::error_code error;
    // The form with an error_code returns an empty path instead of throwing when the link cannot
    // be read.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const Configuration configuration = loadConfiguration(configCandidates(
        named, program.parent_path(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    // A conf.ini that exists but cannot be read stops here. Lesser problems are only printed on
    // the next lines.
    if (!configuration.unreadable.empty()) {
        return failed("cannot read conf.ini " + configuration.unreadable);
    }
    for (const std::string& problem : configuration.problems) {
        std::fputs(("kavetra-station: " + problem + "\n").c_str(), stderr);
    }
    // The ending of the messages below. Example: "TLE_FILE is not in /etc/kavetra/conf.ini", or
    // "...is no conf.ini was found" when there is no file.
    const std::string where =
        configuration.file.empty() ? "no conf.ini was found" : "not in " + configuration.file;
    // TLE_URL's copy in the station's state folder (the user's, else the service's), as the
    // station itself prefers it; else TLE_FILE.
    std::optional<fs::path> fetched;
    // Looks for the copy only when TLE_URL is set. Folders are searched in statusStateFolders
    // order (the user's default, then the service's), and the first readable copy wins.
    // std::nullopt is passed because --passes refuses --state-dir.
    if (!configuration.tleUrl.empty()) {
        for (const fs::path& folder :
             statusStateFolders(std::nullopt, currentStationEnvironment())) {
            if (::access((folder / stationElementsCopy).c_str(), R_OK) == 0) {
                fetched = folder / stationElementsCopy;
                break;
            }
        }
    }
    // Fails only when neither source exists. With TLE_URL the message also says that no station
    // has fetched it yet.
    if (configuration.tleFile.empty() && !fetched) {
        return failed("no passes without the satellite's elements: " +
                      (configuration.tleUrl.empty()
                           ? "TLE_FILE is " + where
                           : "TLE_URL " + urlForMessages(configuration.tleUrl) +
                                 " has not been fetched by a station yet, and TLE_FILE is " +
                                 where));
    }
    if (!configuration.latitude || !configuration.longitude) {
        return failed("no passes without the station's place: LATITUDE and LONGITUDE are " + where);
    }
    // A fetched copy's path is already complete. A relative TLE_FILE is taken from conf.ini's
    // folder: TLE_FILE=tle.txt in /etc/kavetra/conf.ini reads /etc/kavetra/tle.txt. Without a
    // conf.ini it stays relative to the working folder.
    fs::path tleFile(fetched.value_or(fs::path(configuration.tleFile)));
    if (tleFile.is_relative() && !configuration.file.empty()) {
        tleFile = fs::path(configuration.file).parent_path() / tleFile;
    }
    const std::optional<std::string> text = readFileBytes(tleFile);
    if (!text) {
        return failed("cannot read " + std::string(fetched ? "TLE_URL's copy " : "TLE_FILE ") +
                      tleFile.string());
    }
    // The file may hold several element sets; the one whose catalogue number is NORAD_ID is
    // chosen.
    const orbit::ElementSetRead read =
        orbit::findElementSet(*text, static_cast<std::uint32_t>(configuration.noradId));
    if (!read.ok()) {
        return failed(tleFile.string() + ": " + read.error);
    }

    const orbit::Sgp4 model(*read.set);
    const orbit::Observer observer(*configuration.latitude, *configuration.longitude,
                                   configuration.altitude);
    // Unix seconds as a double. With the default of 2 days, until is now + 172800.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double until = now + options.days * 86400.0;
    const orbit::PassSearch search =
        orbit::findPasses(model, observer, now, until, configuration.minElevation);

    orbit::PassReportContext context;
    context.catalogueNumber = read.set->catalogueNumber;
    context.elementsEpoch = read.set->epochUnixSeconds();
    context.since = now;
    context.until = until;
    context.minElevation = configuration.minElevation;
    context.latitude = *configuration.latitude;
    context.longitude = *configuration.longitude;
    context.altitudeMetres = configuration.altitude;
    // Only the JSON gets a newline added here.
    const std::string printed = options.json ? orbit::passesJson(search.passes, context) + "\n"
                                             : orbit::passesTable(search.passes, context);
    std::fputs(printed.c_str(), stdout);
    // The passes found are printed before a search error is reported, so standard output keeps
    // them even when the exit status is 1.
    if (!search.ok()) {
        return failed(search.errorText);
    }
    return 0;
}

} // namespace kavetra
