#pragma once

#include <string>
#include <string_view>

namespace kavetra {

// The priorities that journald reads from a "<n>" at the start of a line.
enum class MessagePriority { Error = 3, Warning = 4, Info = 6 };

// One message line: "kavetra-station: " and the text, LF ended; under systemd (`journal`)
// with the priority first, so that `journalctl -p` can filter.
std::string messageLine(MessagePriority priority, std::string_view text, bool journal);

// The station's messages on standard error, one write per line so that lines never mix.
class StationMessages {
public:
    // Prefixes when JOURNAL_STREAM is set: standard error goes to the journal then.
    StationMessages();
    explicit StationMessages(bool journal) : m_journal(journal) {}

    void error(std::string_view text) const { say(MessagePriority::Error, text); }
    void warning(std::string_view text) const { say(MessagePriority::Warning, text); }
    void info(std::string_view text) const { say(MessagePriority::Info, text); }
    void say(MessagePriority priority, std::string_view text) const;

private:
    bool m_journal;
};

} // namespace kavetra
