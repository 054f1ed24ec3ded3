/*
 * Every message goes through say(), which builds the whole line first and writes it with one
 * fwrite while holding the terminal mutex. A progress line still on the terminal is cleared at the
 * start of that same write. progress() writes without a newline and flushes, and it tracks
 * progressShown so that the next message, or an empty progress text, clears the line. Copies of a
 * Messages object share one Terminal through the shared_ptr. Quiet drops only warnings and notes.
 */
#include "apps/decode/Messages.h"

#include <cstdio>

namespace kavetra::cli {

namespace {

// Back to the start of the terminal's line, and the line cleared.
constexpr std::string_view clearLine = "\r\x1b[K";

} // namespace

void Messages::say(std::string_view text) const {
    std::string line;
    // Room for the clear sequence, the program name, ": ", the text and the newline, so that the
    // line is not reallocated while the lock is held.
    line.reserve(clearLine.size() + programName.size() + 2 + text.size() + 1);
    const std::lock_guard lock(m_terminal->mutex);
    if (m_terminal->progressShown) {
        line.append(clearLine);
        m_terminal->progressShown = false;
    }
    line.append(programName).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Messages::progress(std::string_view text) const {
    std::string line(clearLine);
    const std::lock_guard lock(m_terminal->mutex);
    // Clearing when nothing is shown writes nothing at all.
    if (text.empty()) {
        if (!m_terminal->progressShown) {
            return;
        }
    } else {
        line.append(programName).append(": ").append(text);
    }
    m_terminal->progressShown = !text.empty();
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed because the line has no newline that would push it out.
    std::fflush(stderr);
}

void Messages::error(std::string_view text) const {
    say(text);
}

void Messages::fileError(std::string_view file, std::string_view reason) const {
    std::string text(file);
    text.append(": ").append(reason);
    say(text);
}

void Messages::warning(std::string_view text) const {
    if (!m_quiet) {
        say(std::string("warning: ").append(text));
    }
}

void Messages::note(std::string_view text) const {
    if (!m_quiet) {
        say(text);
    }
}

// For example, "Error:\r\nfile missing  \r\nretry" becomes "Error: file missing: retry". Trailing
// blanks are cut, empty lines add no separator, and a bare LF is not treated as a break.
std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    size_t start = 0;
    while (true) {
        const size_t end = text.find("\r\n", start);
        std::string_view part =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        while (!part.empty() && part.back() == ' ') {
            part.remove_suffix(1);
        }
        if (!line.empty() && !part.empty()) {
            line.append(line.back() == ':' ? " " : ": ");
        }
        line.append(part);
        if (end == std::string_view::npos) {
            return line;
        }
        start = end + 2;
    }
}

} // namespace kavetra::cli
