#include "apps/station/StationMessages.h"

#include "core/io/ReadWrite.h"

#include <cstdlib>
#include <unistd.h>

namespace kavetra {

std::string messageLine(MessagePriority priority, std::string_view text, bool journal) {
    std::string line;
    line.reserve(text.size() + 24);
    if (journal) {
        line += '<';
        line += static_cast<char>('0' + static_cast<int>(priority));
        line += '>';
    } else {
        // The journal names the program and its process itself; a terminal does not.
        line += "kavetra-station: ";
    }
    // A line of its own for each message: line breaks inside would start lines without the
    // priority.
    for (char c : text) {
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    return line;
}

StationMessages::StationMessages() : m_journal(std::getenv("JOURNAL_STREAM") != nullptr) {}

void StationMessages::say(MessagePriority priority, std::string_view text) const {
    // A failure has nowhere to be said.
    (void)writeAll(STDERR_FILENO, messageLine(priority, text, m_journal));
}

} // namespace kavetra
