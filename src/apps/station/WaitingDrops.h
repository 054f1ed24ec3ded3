#pragma once

#include <optional>
#include <string>

namespace kavetra {

// The words for a waiting list that overflows (the beacons that wait for the KISS log, the lines
// that wait for the JSON log): its oldest entries are dropped, and the operator hears of it once
// when an episode starts dropping and once at its end, each time with the number.
class WaitingDrops {
public:
    // `entries` names what waits in the plural ("beacons", "JSON lines"), `entry` one of them.
    WaitingDrops(std::string entry, std::string entries)
        : m_entry(std::move(entry)), m_entries(std::move(entries)) {}

    // The list has dropped `dropped` entries since start and holds `waiting`: the line to say
    // when this is the first drop of the episode.
    std::optional<std::string> noteDropped(unsigned long long dropped, std::size_t waiting);
    // The episode ended (what waited was written, or saved at a stop): the line that tells its
    // drops, if there were any. The next drop begins a new episode.
    std::optional<std::string> endEpisode(unsigned long long dropped);

private:
    std::string count(unsigned long long number) const;

    std::string m_entry;
    std::string m_entries;
    unsigned long long m_base = 0;
    bool m_told = false;
};

} // namespace kavetra
