#pragma once

#include "core/archive/ArchiveSink.h"
#include "core/io/AtomicFile.h"
#include "core/io/FileDescriptor.h"

#include <string>
#include <string_view>

namespace kavetra::cli {

// One output of the tool, written so that a failure never leaves a half-written or emptied
// file: a regular file (or a new one) is written to a temporary file in its folder, which is
// renamed over it only when complete. A symbolic link keeps pointing at the written file.
// Standard output ("-"), devices and FIFOs are written in place, as they cannot be replaced.
class OutputFile : public ArchiveSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file of an output that was not committed.
    ~OutputFile() override;

    // What would stop the output from being written, found without writing: its folder is
    // missing or not writable, or the path is a folder. Empty when nothing is seen; else the
    // system's reason.
    static std::string precheck(const std::string& path);

    // Opens the output for writing; false after setting error().
    bool open(const std::string& path);
    bool write(std::string_view bytes) override;
    // Puts the complete output in place; false after setting error().
    bool commit();

    // Whether what was written can still be taken back: a temporary file that nobody reads
    // before commit(). Standard output, devices and FIFOs have been read from the first byte.
    bool canRestart() const override { return m_replacement.isOpen(); }
    // Empties the temporary file, to be written again from its start; false after setting
    // error(). Only when canRestart().
    bool restart() override;

    // The system's reason for the last failure.
    const std::string& error() const { return m_error; }

private:
    bool fail(int errorNumber);
    void discard();
    // Where the bytes go: standard output, the device, or the temporary file; -1 when closed.
    int fd() const;

    bool m_standardOutput = false;
    // A device or FIFO, written in place.
    FileDescriptor m_device;
    // A regular file, replaced when complete.
    AtomicFile m_replacement;
    // Where the signal handler finds the temporary file's name; -1 for none.
    int m_pendingSlot = -1;
    std::string m_error;
};

} // namespace kavetra::cli
