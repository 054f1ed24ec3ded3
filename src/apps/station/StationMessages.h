#pragma once

#include <string>
#include <string_view>

namespace kavetra {

// The priorities that journald reads from a "<n>" at the start of a line.
enum class MessagePriority { Error = 3, Warning = 4, Info = 6 };

// One message line, LF ended: on a terminal "kavetra-station: " and the text; under systemd
// (`journal`) the priority and the text, so that `journalctl -p` can filter and the journal's
// own "kavetra-station[pid]: " is not followed by the name again.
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
