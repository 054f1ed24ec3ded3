#pragma once

#include "core/export/WriteResult.h"
#include "ui/UserMessages.h"

#include <string>

namespace kavetra {

struct ProgramState;
class RecordView;

// The TLM File menu: the store as a CSV table and the record on screen as a TLM report, each
// written beside the file last read. The status line names the file written; a failure is a
// message that names the file and the reason, and changes nothing else.
class ExportCommands {
public:
    ExportCommands(ProgramState& state, RecordView& view, Messenger messenger);

    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

    void writeCsvFile();
    void writeTlmFile();

private:
    void reportWritten(const WriteResult& result);

    ProgramState& m_state;
    RecordView& m_view;
    Messenger m_messenger;
    std::string m_decimalSeparator = ".";
};

} // namespace kavetra
