/*
 * Runs an MQTT client on its own worker thread and reaches it only through a queue of commands.
 * Public calls on the link's thread push a Command under m_mutex, notify the condition variable
 * and write the eventfd, so the worker wakes whether it is idle in run() or polling inside a
 * session. Each Open makes one Session, which drives libmosquitto by hand through poll and the
 * read, write and misc loops. The session posts events back to the link's thread as queued calls
 * that emit the signals and update m_connected. close() and the destructor end the worker and join
 * it.
 */
#include "live/MqttLink.h"

#include "core/io/SystemError.h"

#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavetra {

namespace {

using Clock = std::chrono::steady_clock;

// Where Debian keeps the system's certificate authorities, one file each.
constexpr const char* systemCaFolder = "/etc/ssl/certs";

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// What the library says when the connection fails under a write, as opposed to its refusing
// one message (too large, a topic it will not take).
bool connectionFailed(int rc) {
    // Example: MOSQ_ERR_CONN_LOST ends the connection through m_writeFailure, while
    // MOSQ_ERR_PAYLOAD_SIZE falls to default and only that one message is answered with a refusal.
    switch (rc) {
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_ERRNO:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_KEEPALIVE:
        return true;
    default:
        return false;
    }
}

QString reasonCodeText(int code) {
    return QStringLiteral("%1 (reason code %2)")
        .arg(QString::fromUtf8(mosquitto_reason_string(code)).toLower())
        .arg(code);
}

} // namespace

// One connection attempt, from mosquitto_new() to its end, on the worker thread. The library's
// callbacks only note what happened; the loop turns that into signals.
class MqttLink::Session {
public:
    // Holds references, not copies: the link and its settings must outlive the session, which
    // lives on the worker's stack inside run().
    explicit Session(MqttLink& link) : m_link(link), m_settings(link.m_settings) {}
    ~Session() {
        if (m_mosq != nullptr) {
            mosquitto_destroy(m_mosq);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Returns true when the thread is to end (a stop or a close).
    bool run() {
        // create() has already reported down when it fails; false makes run() wait for the next
        // Open instead of ending the thread.
        if (!create()) {
            return false;
        }
        // Counted from the connect call, so a broker that accepts TCP but never sends CONNACK
        // still ends the attempt after connectTimeout.
        const Clock::time_point connectDeadline = Clock::now() + m_settings.connectTimeout;
        for (;;) {
            // Commands are taken before any exit check, so a Close that arrived during the last
            // round sets m_closing and is acted on in this same pass.
            if (takeCommands()) {
                return true;
            }
            // The close ends when the retained goodbye is acknowledged, when there is no
            // connection to say it on, or when command.wait has passed, whichever comes first.
            if (m_closing && (m_goodbyeDone || !m_up || Clock::now() >= m_closeDeadline)) {
                disconnect();
                return true;
            }
            if (m_writeFailure != MOSQ_ERR_SUCCESS) {
                reportEnd(m_writeFailure);
                return false;
            }
            if (m_refusedCode >= 0) {
                reportDown(QStringLiteral("refused the connection: ") +
                               reasonCodeText(m_refusedCode),
                           m_refusedCode);
                return false;
            }
            if (!m_up && Clock::now() >= connectDeadline) {
                reportDown(
                    QStringLiteral("no answer within %1 s")
                        .arg(static_cast<double>(m_settings.connectTimeout.count()) / 1000.0),
                    -1);
                return false;
            }
            // While closing, rounds last at most 50 ms so that the close deadline and the
            // goodbye's acknowledgement are checked often; otherwise a round waits up to a second,
            // less when a command wakes it.
            const int rc = step(m_closing ? 50 : 1000);
            postAnswers();
            if (rc != MOSQ_ERR_SUCCESS || m_ended) {
                reportEnd(rc);
                // A session that ends while closing still ends the thread; any other end goes back
                // to run() to wait for the next Open.
                return m_closing;
            }
        }
    }

private:
    bool create() {
        initLibraryOnce();
        // Clean session; `this` becomes the callbacks' user pointer, which of() casts back, so the
        // session must stay in place while the client exists.
        m_mosq = mosquitto_new(m_settings.clientId.c_str(), true, this);
        if (m_mosq == nullptr) {
            reportDown(QStringLiteral("the MQTT client cannot be made: ") +
                           QString::fromStdString(systemErrorText(errno)),
                       -1);
            return false;
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(m_mosq, &Session::onConnect);
        mosquitto_disconnect_v5_callback_set(m_mosq, &Session::onDisconnect);
        mosquitto_publish_v5_callback_set(m_mosq, &Session::onPublish);
        mosquitto_message_v5_callback_set(m_mosq, &Session::onMessage);
        mosquitto_log_callback_set(m_mosq, &Session::onLog);
        const MqttUrl& broker = m_settings.broker;
        if (broker.hasUser) {
            mosquitto_username_pw_set(m_mosq, broker.user.c_str(),
                                      broker.password.empty() ? nullptr : broker.password.c_str());
        }
        if (!m_settings.willTopic.empty()) {
            // The will is retained at QoS 1, so the broker publishes and keeps it if the link
            // disappears without a normal DISCONNECT.
            mosquitto_will_set_v5(m_mosq, m_settings.willTopic.c_str(),
                                  static_cast<int>(m_settings.willPayload.size()),
                                  m_settings.willPayload.data(), 1, true, nullptr);
        }
        if (broker.tls) {
            // The system's authorities, and the operator's one more when named; the broker's
            // name is checked against its certificate (never switched off).
            mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            // An empty caFile gives null, leaving the system authorities from the OS option and
            // systemCaFolder.
            const char* caFile = m_settings.caFile.empty() ? nullptr : m_settings.caFile.c_str();
            if (const int rc =
                    mosquitto_tls_set(m_mosq, caFile, systemCaFolder, nullptr, nullptr, nullptr);
                rc != MOSQ_ERR_SUCCESS) {
                reportDown(QStringLiteral("TLS cannot be set up: %1")
                               .arg(QString::fromUtf8(mosquitto_strerror(rc))),
                           -1);
                return false;
            }
        }
        m_lastError.clear();
        // Only starts connecting; CONNACK comes later through onConnect and is checked against
        // connectDeadline in run().
        const int rc = mosquitto_connect_async(m_mosq, broker.host.c_str(), broker.port,
                                               m_settings.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            // errno is read straight after the call, for failureText's MOSQ_ERR_ERRNO case.
            reportDown(failureText(rc, errno), -1);
            return false;
        }
        return true;
    }

    // One round of the network loop: waits for the socket or a command, reads, writes, keeps
    // the connection alive.
    int step(int timeoutMs) {
        const int socket = mosquitto_socket(m_mosq);
        if (socket < 0) {
            return MOSQ_ERR_NO_CONN;
        }
        // POLLOUT is asked for only when the library has queued output; otherwise poll would
        // return at once on every writable socket.
        pollfd fds[2] = {
            {socket, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0},
            {m_link.m_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            // An interrupted poll counts as an empty round, not as a failure.
            return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // An eventfd read returns the summed count and resets it to zero, so one read consumes
            // any number of wakes.
            std::uint64_t count = 0;
            (void)!::read(m_link.m_wake.get(), &count, sizeof count);
            // Read first, then cleared: a command pushed meanwhile is taken in the next round
            // (takeCommands() follows every step) or wakes the worker again.
            m_link.m_wakePending.store(false);
        }
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (const int rc = mosquitto_loop_read(m_mosq, 1); rc != MOSQ_ERR_SUCCESS) {
                return rc;
            }
        }
        // Checked again because the read may have closed the socket; output queued during the read
        // also goes out, even when poll saw no POLLOUT.
        if (mosquitto_socket(m_mosq) >= 0 &&
            ((fds[0].revents & POLLOUT) != 0 || mosquitto_want_write(m_mosq))) {
            if (const int rc = mosquitto_loop_write(m_mosq, 1); rc != MOSQ_ERR_SUCCESS) {
                return rc;
            }
        }
        if (mosquitto_socket(m_mosq) < 0) {
            // A socket closed after onDisconnect ran is the normal end, which run() reports
            // through m_ended; otherwise it counts as a lost connection.
            return m_ended ? MOSQ_ERR_SUCCESS : MOSQ_ERR_CONN_LOST;
        }
        return mosquitto_loop_misc(m_mosq);
    }

    // True when the thread is to end at once.
    bool takeCommands() {
        // The whole queue is swapped out under the lock and handled without it, so the link's
        // thread never waits on the library.
        std::deque<Command> commands;
        {
            std::lock_guard lock(m_link.m_mutex);
            commands.swap(m_link.m_commands);
        }
        for (Command& command : commands) {
            switch (command.kind) {
            case Command::Kind::Publish:
                publish(command);
                break;
            case Command::Kind::Subscribe:
                if (m_up) {
                    mosquitto_subscribe_v5(m_mosq, nullptr, command.topic.c_str(), 0, 0, nullptr);
                }
                break;
            case Command::Kind::Close:
                m_closing = true;
                m_closeDeadline = Clock::now() + command.wait;
                // The goodbye goes out retained at QoS 1, and its mid is kept for onPublish to end
                // the wait. If it cannot be sent, the close does not wait for it; with no
                // connection, run() closes at once.
                if (m_up) {
                    int mid = 0;
                    if (mosquitto_publish_v5(m_mosq, &mid, command.topic.c_str(),
                                             static_cast<int>(command.payload.size()),
                                             command.payload.data(), 1, true,
                                             nullptr) == MOSQ_ERR_SUCCESS) {
                        m_goodbyeMid = mid;
                    } else {
                        m_goodbyeDone = true;
                    }
                }
                break;
            case Command::Kind::Stop:
                return true;
            case Command::Kind::Open:
                // Open while a session runs does nothing: the connection already exists or is
                // being made.
                break;
            }
        }
        return false;
    }

    void publish(const Command& command) {
        if (!m_up) {
            return; // down() is on its way; the sender sends again after the next connected()
        }
        int mid = 0;
        const int rc = mosquitto_publish_v5(m_mosq, &mid, command.topic.c_str(),
                                            static_cast<int>(command.payload.size()),
                                            command.payload.data(), 1, command.retain, nullptr);
        // Saved at once, before later calls can overwrite the system error that rc refers to.
        const int error = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            // The mid links the broker's PUBACK in onPublish back to the caller's token.
            m_tokens.emplace(mid, command.token);
            return;
        }
        if (connectionFailed(rc)) {
            // The library writes at once, so a broker that has just gone shows here first (a
            // broken pipe). The broker never answered: the message stays unanswered and the
            // connection ends with the failure; answering it would tell a refusal that never
            // happened.
            if (m_writeFailure == MOSQ_ERR_SUCCESS) {
                m_writeFailure = rc;
                m_disconnectErrno = error;
            }
            return;
        }
        // The library will not send it (too large for the broker, say): answered at once, so
        // that nobody waits for it.
        const int code = rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_PAYLOAD_SIZE
                             ? MQTT_RC_PACKET_TOO_LARGE
                             : MQTT_RC_UNSPECIFIED;
        // The refusal joins the same answer list as the broker's, so the caller sees it as a
        // published() with a failure code.
        m_answers.emplace_back(command.token, code);
    }

    // The broker's answers of one round go to the link's thread together: one event, not one
    // a message.
    void postAnswers() {
        if (m_answers.empty()) {
            return;
        }
        post([answers = std::exchange(m_answers, {})](MqttLink& link) {
            for (const auto& [token, code] : answers) {
                emit link.published(token, code);
            }
        });
    }

    void disconnect() {
        if (!m_up) {
            return;
        }
        // A normal disconnection, which tells the broker to discard the will.
        mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        // The DISCONNECT goes out before the socket is closed.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(500);
        // Up to 500 ms of 50 ms rounds; the wait ends early once onDisconnect has run or the
        // socket is closed.
        while (!m_ended && mosquitto_socket(m_mosq) >= 0 && Clock::now() < deadline) {
            if (step(50) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
        reportDownQuietly();
    }

    void reportEnd(int rc) {
        // A refusal comes first, then a broker DISCONNECT with a code of 0x80 or above, which MQTT
        // 5 uses for errors; anything else is described from the library's error.
        if (m_refusedCode >= 0) {
            reportDown(QStringLiteral("refused the connection: ") + reasonCodeText(m_refusedCode),
                       m_refusedCode);
        } else if (m_disconnectCode >= 0x80) {
            reportDown(QStringLiteral("closed the connection: ") + reasonCodeText(m_disconnectCode),
                       m_disconnectCode);
        } else {
            reportDown(
                failureText(rc != MOSQ_ERR_SUCCESS ? rc : m_disconnectCode, m_disconnectErrno), -1);
        }
    }

    QString failureText(int rc, int error) const {
        switch (rc) {
        case MOSQ_ERR_ERRNO:
            return QString::fromStdString(systemErrorText(error)).toLower();
        case MOSQ_ERR_EAI:
            return QStringLiteral("host not found");
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return QStringLiteral("TLS handshake failed") +
                   (m_lastError.empty()
                        ? QString()
                        : QStringLiteral(": ") + QString::fromStdString(m_lastError));
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("no answer within the keep-alive time");
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
        case MOSQ_ERR_SUCCESS:
            return QStringLiteral("connection lost");
        default:
            return QString::fromUtf8(mosquitto_strerror(rc)).toLower();
        }
    }

    template <typename Function> void post(Function function) {
        // Queued to the link's thread, so every signal is emitted there. The link joins this
        // thread before it is destroyed, and Qt drops events still queued for a destroyed object.
        MqttLink* link = &m_link;
        QMetaObject::invokeMethod(
            link, [link, function = std::move(function)] { function(*link); },
            Qt::QueuedConnection);
    }

    void reportDown(const QString& reason, int code) {
        postAnswers(); // before the end, as they came
        // m_reported lets down() go out at most once per session, whichever path ends it first.
        if (m_reported) {
            return;
        }
        m_reported = true;
        post([reason, code](MqttLink& link) {
            // m_connected is written only on the link's thread, by these posted calls and by
            // close().
            link.m_connected = false;
            emit link.down(reason, code);
        });
    }

    void reportDownQuietly() { reportDown(QStringLiteral("disconnected"), -1); }

    static Session& of(void* object) { return *static_cast<Session*>(object); }

    static void onConnect(mosquitto*, void* object, int reasonCode, int,
                          const mosquitto_property*) {
        Session& session = of(object);
        // A refusal is only noted here; run() reports it with its code on its next pass.
        if (reasonCode != MQTT_RC_SUCCESS) {
            session.m_refusedCode = reasonCode;
            return;
        }
        // m_up is set on the worker at once, while the link's m_connected follows only when the
        // posted call runs; until then the link does not accept publishes.
        session.m_up = true;
        session.post([](MqttLink& link) {
            link.m_connected = true;
            emit link.connected();
        });
    }

    static void onDisconnect(mosquitto*, void* object, int code, const mosquitto_property*) {
        Session& session = of(object);
        // First: the errno of the failure that ended the connection, before anything else can
        // change it.
        session.m_disconnectErrno = errno;
        // reportEnd names codes of 0x80 and up as the broker's reason; lower ones fall to
        // failureText.
        session.m_disconnectCode = code;
        session.m_ended = true;
    }

    static void onPublish(mosquitto*, void* object, int mid, int reasonCode,
                          const mosquitto_property*) {
        Session& session = of(object);
        // m_goodbyeMid stays 0 until the goodbye is sent, so no acknowledgement is taken for it
        // before then.
        if (session.m_goodbyeMid != 0 && mid == session.m_goodbyeMid) {
            session.m_goodbyeDone = true;
            return;
        }
        const auto found = session.m_tokens.find(mid);
        if (found == session.m_tokens.end()) {
            return;
        }
        // The reason code goes to the caller unchanged; in MQTT 5, codes below 0x80 mean the
        // broker took the message.
        session.m_answers.emplace_back(found->second, reasonCode);
        session.m_tokens.erase(found);
    }

    static void onMessage(mosquitto*, void* object, const mosquitto_message* message,
                          const mosquitto_property*) {
        // Copied here because the library's message is freed once the callback returns.
        QString topic = QString::fromUtf8(message->topic);
        QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        of(object).post([topic = std::move(topic), payload = std::move(payload)](MqttLink& link) {
            emit link.message(topic, payload);
        });
    }

    static void onLog(mosquitto*, void* object, int level, const char* text) {
        // The library tells the reason of a TLS failure only here (OpenSSL's words).
        if (level == MOSQ_LOG_ERR && text != nullptr) {
            std::string_view error(text);
            // Example: "OpenSSL Error[0]: certificate verify failed" is kept as "certificate
            // verify failed".
            if (error.starts_with("OpenSSL Error[")) {
                error.remove_prefix(std::min(error.size(), error.find("]: ") + 3));
            }
            of(object).m_lastError = std::string(error);
        }
    }

    MqttLink& m_link;
    const MqttLinkSettings& m_settings;
    mosquitto* m_mosq = nullptr;
    std::unordered_map<int, std::uint64_t> m_tokens;
    // Answers (token, reason code) not yet passed on.
    std::vector<std::pair<std::uint64_t, int>> m_answers;
    std::string m_lastError;
    bool m_up = false;
    bool m_ended = false;
    bool m_reported = false;
    int m_refusedCode = -1;
    int m_disconnectCode = 0;
    int m_disconnectErrno = 0;
    // The library's error when a publish found the connection broken (else success).
    int m_writeFailure = MOSQ_ERR_SUCCESS;
    bool m_closing = false;
    Clock::time_point m_closeDeadline;
    int m_goodbyeMid = 0;
    bool m_goodbyeDone = false;
};

// The eventfd is non-blocking, so the worker's read of it never stalls. The worker starts at once
// and waits for an Open.
MqttLink::MqttLink(MqttLinkSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_worker = std::thread([this] { run(); });
}

MqttLink::~MqttLink() {
    if (m_worker.joinable()) {
        // Stop ends any session at its next round without a goodbye; a worker already joined by
        // close() is not joinable.
        push(Command::of(Command::Kind::Stop));
        m_worker.join();
    }
}

void MqttLink::open() {
    if (!m_stopped) {
        push(Command::of(Command::Kind::Open));
    }
}

std::uint64_t MqttLink::publish(std::string topic, std::string payload, bool retain) {
    // 0 means nothing was queued, and no published() will come for it.
    if (!m_connected || m_stopped) {
        return 0;
    }
    const std::uint64_t token = m_nextToken++;
    Command command = Command::of(Command::Kind::Publish, std::move(topic), std::move(payload));
    command.retain = retain;
    command.token = token;
    push(std::move(command));
    return token;
}

void MqttLink::subscribe(std::string topic) {
    if (m_connected && !m_stopped) {
        push(Command::of(Command::Kind::Subscribe, std::move(topic)));
    }
}

void MqttLink::close(std::string topic, std::string payload, std::chrono::milliseconds wait) {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    Command command = Command::of(Command::Kind::Close, std::move(topic), std::move(payload));
    command.wait = wait;
    push(std::move(command));
    // Blocks until the worker has sent its goodbye, or waited up to `wait` for it, and ended.
    m_worker.join();
    // Set here too, because the down() that the worker posted arrives only later through the event
    // loop.
    m_connected = false;
}

void MqttLink::push(Command command) {
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    // The notify reaches a worker idle in run(); the eventfd reaches one inside poll().
    m_commandsChanged.notify_one();
    wake();
}

void MqttLink::wake() {
    // m_wakePending folds many pushes into one write; step() clears it after reading, so a later
    // push writes again.
    if (m_wakePending.exchange(true)) {
        return;
    }
    const std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
}

void MqttLink::run() {
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_mutex);
            m_commandsChanged.wait(lock, [this] { return !m_commands.empty(); });
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        switch (command.kind) {
        case Command::Kind::Open: {
            // What was asked of an earlier connection does not concern this one.
            Session session(*this);
            // A session ended by a broker failure returns false, and the loop waits for the next
            // Open; a Stop or Close returns true and the thread ends.
            if (session.run()) {
                return;
            }
            break;
        }
        case Command::Kind::Close:
        case Command::Kind::Stop:
            return;
        case Command::Kind::Publish:
        case Command::Kind::Subscribe:
            break; // for a connection that has ended
        }
    }
}

} // namespace kavetra
