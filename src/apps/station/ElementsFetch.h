#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

class QNetworkReply;
class QTimer;

namespace kavetra {

// conf.ini's TLE_URL: the element sets fetched at start and every 12 hours into a copy in the
// state folder, replaced whole (AtomicFile) and only by an answer that holds a good set of the
// satellite. A failed fetch, or an answer without such a set, keeps the last good copy and is
// tried again sooner; it is told once until a fetch works again. The address is shown only as
// urlForMessages shows it (no password, no query), and no text of Qt's, which might quote it,
// is passed on.
class ElementsFetch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval = std::chrono::hours(12);
    static constexpr std::chrono::milliseconds defaultRetry = std::chrono::minutes(30);
    // An answer larger than this is no element text for us (CelesTrak's whole catalogue is some
    // 2.5 MB).
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;

    ElementsFetch(const std::string& url, std::filesystem::path copy, std::uint32_t catalogueNumber,
                  QObject* parent = nullptr);
    ~ElementsFetch() override;

    // Tests: a shorter schedule.
    void setIntervals(std::chrono::milliseconds interval, std::chrono::milliseconds retry);
    // Fetches now, then on the schedule.
    void start();
    void stop();

    const std::filesystem::path& copy() const { return m_copy; }
    // The address as messages show it.
    const std::string& urlText() const { return m_urlText; }

signals:
    // The copy was replaced with a good set.
    void fetched();
    // A fetch failed: why (empty: it works again).
    void problemChanged(const QString& problem);
    void logLine(const QString& line, bool problem);

private:
    void fetch();
    void finished();
    void failed(const QString& reason);
    static QString transportReason(const QNetworkReply* reply);

    QUrl m_url;
    std::string m_urlText;
    std::filesystem::path m_copy;
    std::uint32_t m_catalogueNumber;
    std::chrono::milliseconds m_interval = defaultInterval;
    std::chrono::milliseconds m_retry = defaultRetry;
    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_answer;
    bool m_tooLarge = false;
    QTimer* m_timer = nullptr;
    bool m_failing = false;
};

} // namespace kavetra
