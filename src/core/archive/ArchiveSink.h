#pragma once

#include <string_view>

namespace kavetra {

// Where one text output of an archive run goes: a file, standard output, an HTTP answer. The
// run hands it large pieces; the program that owns it says what a failure means.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;

    // False stops the run: the output cannot take more (its owner knows why).
    virtual bool write(std::string_view bytes) = 0;
    // Whether everything written so far can still be taken back: a temporary file that nobody
    // reads before the run ends. A sorted run then writes records as they come while they come
    // in order.
    virtual bool canRestart() const { return false; }
    // Takes back everything written so far; false when that failed. Only when canRestart().
    virtual bool restart() { return false; }
};

} // namespace kavetra
