#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kavetra::cli {

inline constexpr std::string_view programName = "kavetra-decode";

// Everything the tool says goes to standard error as one line that starts "kavetra-decode: ",
// written in one piece so that lines of parallel runs do not interleave.
class Messages {
public:
    // Quiet keeps errors and drops warnings and the summary.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }

    void error(std::string_view text) const;
    // "kavetra-decode: FILE: reason", the GNU form of a file problem.
    void fileError(std::string_view file, std::string_view reason) const;
    // Said unless quiet.
    void warning(std::string_view text) const;
    void note(std::string_view text) const;

    // A line of progress for a terminal, which each call overwrites ("kavetra-decode: " and the
    // text); an empty text clears it. Any other message clears it first, so that it never
    // stands in front of one. Callable from any thread.
    void progress(std::string_view text) const;

private:
    void say(std::string_view text) const;

    struct Terminal {
        std::mutex mutex;
        bool progressShown = false;
    };

    bool m_quiet = false;
    std::shared_ptr<Terminal> m_terminal = std::make_shared<Terminal>();
};

// A text of several CR LF lines (the text dump reader's message for the window) as one line:
// a line break after a colon becomes a blank, any other one ": ".
std::string oneLine(std::string_view text);

} // namespace kavetra::cli
