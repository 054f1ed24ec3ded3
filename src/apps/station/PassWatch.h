#pragma once

#include "core/orbit/PassTracker.h"
#include "core/receive/BeaconRoad.h"
#include "core/watch/SkySnapshot.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace kavetra {

struct Configuration;

// The station pass by pass: the satellite's elements (TLE_FILE, or the copy of TLE_URL in the
// state folder) and the station's place make a tracker that follows the passes with the
// clock; every beacon on the road is counted in the pass going on or outside all; every pass
// that ends is a line of the day's pass log (written and synced) and a message. What it knows
// goes to the station's snapshot through `publish` once a second and after every read.
class PassWatch : public QObject, public BeaconListener {
    Q_OBJECT
public:
    struct Parts {
        std::filesystem::path logFolder;
        // The copy of TLE_URL's answer, when conf.ini names one (see ElementsFetch).
        std::optional<std::filesystem::path> fetchedElements;
        std::function<double()> now;
        std::function<void(const SkySnapshot&)> publish;
        // A message line: a problem (warning) or not (info).
        std::function<void(bool problem, const std::string& line)> say;
    };

    PassWatch(const Configuration& configuration, Parts parts, QObject* parent = nullptr);
    ~PassWatch() override;

    // How TLE_URL is shown in messages (urlForMessages).
    void setTleUrlText(std::string urlForMessages);
    // Reads the elements and the last passes of the pass logs, and starts following. What it
    // has to say waits for releaseMessages() (the station says first that it started).
    void start();
    void releaseMessages();
    // TLE_URL's copy was replaced: the elements are read again from it.
    void elementsFetched();
    // Why the last fetch of TLE_URL failed (the last good set stays in use); empty: it works.
    void setFetchProblem(std::string problem);

    void beaconReceived(const RoadBeacon& beacon) override;
    void commit() override;

    // Writes what waits for the pass log (the station ends).
    void flush();

private:
    // Reads the elements; an empty text, or what is missing.
    std::string loadElements();
    void tick();
    void finish(const orbit::WatchedPass& watched);
    void writeWaiting();
    void readRecentPasses();
    void publishNow();
    void say(bool problem, const std::string& line);

    Parts m_parts;
    std::string m_configFile;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    double m_altitude = 0;
    double m_minElevation = 0;
    std::uint32_t m_noradId = 0;
    std::string m_tleFile;
    std::string m_tleUrlText;
    double m_startedAt = 0;
    std::unique_ptr<orbit::PassTracker> m_tracker;
    SkySnapshot m_sky;
    QTimer* m_tick = nullptr;
    // Pass log lines not written yet (the log folder fails), with their file names.
    std::vector<std::pair<std::string, std::string>> m_waiting;
    bool m_logFailing = false;
    bool m_toldStale = false;
    bool m_holding = true;
    std::vector<std::pair<bool, std::string>> m_held;
};

} // namespace kavetra
