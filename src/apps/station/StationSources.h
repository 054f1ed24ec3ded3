#pragma once

#include "core/config/KissSource.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

class KissClient;
class SerialKissClient;

// The station's receivers: one KISS client per source (TCP or a serial port), each with its
// own connection, reconnection and state, none waiting for another. Their reads go to one
// reader with the source's number (its place in the list, from 0).
class StationSources : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<void(int source, std::string_view read)>;

    // `reconnectSeconds`: the first delay after a loss (TCP_RECONNECT, or the station's 5 s).
    StationSources(std::vector<KissSource> sources, int reconnectSeconds, qint64 readBufferBytes,
                   QObject* parent = nullptr);

    void setReader(Reader reader) { m_reader = std::move(reader); }
    // How long one second of a delay lasts (tests).
    void setSecondLength(std::chrono::milliseconds length);

    void open();
    void close();
    void beaconDelivered(int source);

    int count() const { return static_cast<int>(m_sources.size()); }
    const KissSource& source(int index) const {
        return m_sources.at(static_cast<size_t>(index)).source;
    }
    // "roof (10.0.0.5:8001)", or the address alone when the name is the address.
    std::string label(int index) const;
    bool isConnected(int index) const { return m_sources.at(static_cast<size_t>(index)).connected; }
    bool allConnected() const;
    std::vector<std::string> names() const;

signals:
    void connected(int source);
    void connectionLost(int source, const QString& reason, std::optional<int> retryDelay);

private:
    struct Link {
        KissSource source;
        KissClient* tcp = nullptr;
        SerialKissClient* serial = nullptr;
        bool connected = false;
    };
    std::vector<Link> m_sources;
    Reader m_reader;
};

} // namespace kavetra
