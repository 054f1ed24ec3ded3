#pragma once

#include "core/config/MqttUrl.h"
#include "core/io/FileDescriptor.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kavetra {

// One MQTT 5 connection to a broker, and what it needs to be opened.
struct MqttLinkSettings {
    MqttUrl broker;
    // One more certificate authority (PEM) besides the system's, for TLS.
    std::string caFile;
    std::string clientId;
    // The last will: this payload, retained with QoS 1, which the broker publishes when the
    // connection ends without a DISCONNECT (a crash, a kill, a cut cable).
    std::string willTopic;
    std::string willPayload;
    // No CONNACK within this time ends the attempt.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    int keepAliveSeconds = 30;
};

// A connection to an MQTT broker over libmosquitto. All of the library's work (the host name's
// lookup, the TCP and TLS connection, reading and writing) happens on a thread of its own, so
// that a slow name server or broker never holds the event loop; what happens there comes back
// as signals on the thread that owns the link.
//
// The link is down until open(); then either connected() or down() follows, and after
// connected() exactly one down() when the connection ends. Only then may open() be called
// again; each open() starts from a clean session, so nothing of an earlier connection is sent
// again behind its user's back.
class MqttLink : public QObject {
    Q_OBJECT
public:
    explicit MqttLink(MqttLinkSettings settings, QObject* parent = nullptr);
    // Ends the connection without a DISCONNECT (the broker then publishes the last will).
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts one connection attempt.
    void open();
    // Publishes with QoS 1. The returned token (never 0) comes back with published() once the
    // broker acknowledged the message; 0 when the link is not connected.
    std::uint64_t publish(std::string topic, std::string payload, bool retain);
    // Subscribes with QoS 0; what arrives comes as message().
    void subscribe(std::string topic);
    // Publishes `payload` retained on `topic`, waits for its acknowledgement, disconnects
    // cleanly and stops the thread; waits at most `wait` for all of it. Nothing is sent when
    // the link is not connected.
    void close(std::string topic, std::string payload, std::chrono::milliseconds wait);

    bool isConnected() const { return m_connected; }

signals:
    void connected();
    // The attempt failed or the connection ended: why, in words ready to show (never with a
    // password); the broker's reason code when it gave one (else -1), and then the words say
    // what the broker did ("refused the connection: not authorized (reason code 135)").
    void down(const QString& reason, int reasonCode);
    // The broker answered a publish with this reason code (below 0x80: taken).
    void published(std::uint64_t token, int reasonCode);
    void message(const QString& topic, const QByteArray& payload);

private:
    struct Command {
        enum class Kind { Open, Publish, Subscribe, Close, Stop };
        Kind kind = Kind::Open;
        std::string topic;
        std::string payload;
        bool retain = false;
        std::uint64_t token = 0;
        std::chrono::milliseconds wait{0};

        static Command of(Kind kind, std::string topic = {}, std::string payload = {}) {
            Command command;
            command.kind = kind;
            command.topic = std::move(topic);
            command.payload = std::move(payload);
            return command;
        }
    };
    class Session;

    void push(Command command);
    void run();
    void wake();

    MqttLinkSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_commandsChanged;
    std::deque<Command> m_commands;
    // Written to wake the worker from poll(): an eventfd; once until the worker has read it
    // (a batch of publishes wakes it once, not once a message).
    FileDescriptor m_wake;
    std::atomic<bool> m_wakePending{false};
    std::uint64_t m_nextToken = 1;
    // As this thread last heard it (from connected() and down()).
    bool m_connected = false;
    bool m_stopped = false;
    std::thread m_worker;
};

} // namespace kavetra
