/*
 * Runs all of the station's receivers side by side. The constructor makes one Link per KissSource,
 * each holding exactly one client, a KissClient or a SerialKissClient, created as a child of this
 * object. Lambdas carrying the source's index wrap each client's reads and connection signals:
 * reads go to the shared reader, and connection changes update Link::connected and are re-emitted
 * with the index. open, close, setSecondLength and beaconDelivered pass the call to whichever
 * client each link has.
 */
#include "apps/station/StationSources.h"

#include "live/KissClient.h"
#include "live/SerialKissClient.h"

#include <algorithm>

namespace kavetra {

StationSources::StationSources(std::vector<KissSource> sources, int reconnectSeconds,
                               qint64 readBufferBytes, QObject* parent)
    : QObject(parent) {
    // All links are added before any lambda is made. The lambdas carry the index rather than a
    // Link reference and look the element up in m_sources at call time.
    m_sources.reserve(sources.size());
    for (KissSource& wanted : sources) {
        m_sources.push_back({std::move(wanted)});
    }
    for (size_t i = 0; i < m_sources.size(); ++i) {
        Link& link = m_sources[i];
        const int index = static_cast<int>(i);
        // m_reader is looked up at each read, so setReader may come after construction; reads
        // arriving before it are dropped.
        const auto reader = [this, index](std::string_view read) {
            if (m_reader) {
                m_reader(index, read);
            }
        };
        const auto up = [this, index] {
            m_sources[static_cast<size_t>(index)].connected = true;
            emit connected(index);
        };
        // delay is the client's retry delay, passed on unchanged with the index.
        const auto down = [this, index](const QString& reason, std::optional<int> delay) {
            m_sources[static_cast<size_t>(index)].connected = false;
            emit connectionLost(index, reason, delay);
        };
        // Only Kind::Serial gets a serial client; every other kind is treated as TCP.
        if (link.source.kind == KissSource::Kind::Serial) {
            link.serial = new SerialKissClient(this);
            link.serial->setSettings(
                {QString::fromStdString(link.source.device), link.source.baud, reconnectSeconds});
            link.serial->setReader(reader);
            connect(link.serial, &SerialKissClient::connected, this, up);
            connect(link.serial, &SerialKissClient::connectionLost, this, down);
        } else {
            link.tcp = new KissClient(this);
            KissClientSettings settings;
            settings.host = QString::fromStdString(link.source.host);
            settings.port = link.source.port;
            settings.reconnectSeconds = reconnectSeconds;
            // Always reconnects, with the delay starting at reconnectSeconds, so a source that
            // never answers is retried rather than given up.
            settings.alwaysReconnect = true;
            link.tcp->setSettings(settings);
            // See Station: reads of at most this size keep the memory flat when it falls behind.
            link.tcp->setReadBufferSize(readBufferBytes);
            link.tcp->setReader(reader);
            connect(link.tcp, &KissClient::connected, this, up);
            connect(link.tcp, &KissClient::connectionLost, this, down);
        }
    }
}

// Each link has exactly one client, so when tcp is null, serial is set. The same holds in the
// methods below.
void StationSources::setSecondLength(std::chrono::milliseconds length) {
    for (Link& link : m_sources) {
        if (link.tcp != nullptr) {
            link.tcp->setSecondLength(length);
        } else {
            link.serial->setSecondLength(length);
        }
    }
}

void StationSources::open() {
    for (Link& link : m_sources) {
        if (link.tcp != nullptr) {
            link.tcp->open();
        } else {
            link.serial->open();
        }
    }
}

// Clears connected here directly, so allConnected is false right after close, whatever the clients
// signal afterwards.
void StationSources::close() {
    for (Link& link : m_sources) {
        link.connected = false;
        if (link.tcp != nullptr) {
            link.tcp->close();
        } else {
            link.serial->close();
        }
    }
}

// at() throws std::out_of_range for a number that is not a source.
void StationSources::beaconDelivered(int source) {
    Link& link = m_sources.at(static_cast<size_t>(source));
    if (link.tcp != nullptr) {
        link.tcp->beaconDelivered();
    } else {
        link.serial->beaconDelivered();
    }
}

std::string StationSources::label(int index) const {
    const KissSource& wanted = source(index);
    const std::string address = kissSourceAddress(wanted);
    return wanted.name == address ? address : wanted.name + " (" + address + ")";
}

bool StationSources::allConnected() const {
    // all_of is true for an empty list, so a station with no sources counts as all connected.
    return std::ranges::all_of(m_sources, [](const Link& link) { return link.connected; });
}

// Index i of the result is source i.
std::vector<std::string> StationSources::names() const {
    std::vector<std::string> names;
    for (const Link& link : m_sources) {
        names.push_back(link.source.name);
    }
    return names;
}

} // namespace kavetra
