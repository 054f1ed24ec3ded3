/*
 * Builds orbit positions from the configured elements. The fetched copy is read first and the TLE
 * file otherwise; the NORAD_ID set is then looked up in that text and paired with an optional
 * ground station.
 */
#include "core/forward/ConfiguredPositions.h"

#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"

#include <filesystem>

namespace kavetra {

std::shared_ptr<const orbit::RecordPositions>
configuredPositions(const Configuration& configuration, const std::filesystem::path& fetchedCopy) {
    std::optional<std::string> text;
    if (!fetchedCopy.empty()) {
        text = readFileBytes(fetchedCopy);
    }
    // Reached when no fetched copy was given or reading it yielded nothing.
    if (!text && !configuration.tleFile.empty()) {
        std::filesystem::path path(configuration.tleFile);
        if (path.is_relative() && !configuration.file.empty()) {
            path = std::filesystem::path(configuration.file).parent_path() / path;
        }
        text = readFileBytes(path);
    }
    if (!text) {
        return nullptr;
    }
    const orbit::ElementSetRead read =
        orbit::findElementSet(*text, static_cast<std::uint32_t>(configuration.noradId));
    if (!read.ok()) {
        return nullptr;
    }
    std::optional<orbit::Observer> station;
    // A station needs both coordinates; the altitude is passed as configured.
    if (configuration.latitude && configuration.longitude) {
        station.emplace(*configuration.latitude, *configuration.longitude, configuration.altitude);
    }
    return std::make_shared<const orbit::RecordPositions>(*read.set, std::move(station));
}

} // namespace kavetra
