#pragma once

#include "core/archive/ArchiveSink.h"

#include <string>
#include <string_view>

namespace kavetra {

// One text output of an archive run, written as records come. Stretches of text that lie one
// after the other in memory (the CSV lines of a batch) are collected and written at once,
// without a copy; formatted text is gathered into pieces of a few hundred kB.
class OutputBuffer {
public:
    explicit OutputBuffer(ArchiveSink& sink);

    bool failed() const { return m_failed; }

    bool canRestart() const { return m_sink.canRestart(); }
    // Takes back everything written so far: the output starts again, empty.
    void restart();

    // Text that stays in place until settle(): it is written from where it lies.
    void appendInPlace(std::string_view text);

    // The buffer to append formatted text to; flushIfFull() after appending.
    std::string& buffer() {
        settle();
        return m_buffer;
    }
    void flushIfFull();

    // Writes what lies in place: its memory is about to be reused.
    void settle();
    // Writes everything; false when the output failed.
    bool flush();

private:
    void write(std::string_view bytes);

    ArchiveSink& m_sink;
    std::string m_buffer;
    std::string_view m_pending;
    bool m_failed = false;
};

} // namespace kavetra
