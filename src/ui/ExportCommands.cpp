/*
 * Writes the store as a CSV table, or the record view's texts as a TLM report, to a path made from
 * the program's current path with the matching extension. It then reports the result: on success
 * the status line shows the written file's status text, and on failure the messenger gets a
 * warning with that text.
 */
#include "ui/ExportCommands.h"

#include "core/export/CsvExport.h"
#include "core/export/OutputPath.h"
#include "core/export/TlmReport.h"
#include "core/telemetry/ProgramState.h"
#include "live/LocalPath.h"
#include "ui/RecordView.h"

namespace kavetra {

ExportCommands::ExportCommands(ProgramState& state, RecordView& view, Messenger messenger)
    : m_state(state), m_view(view), m_messenger(std::move(messenger)) {}

void ExportCommands::writeCsvFile() {
    const std::string path = exportPath(m_state.currentPath, ".csv");
    // The separator stays "." until setDecimalSeparator changes it.
    reportWritten(kavetra::writeCsvFile(path, m_state.store, m_decimalSeparator));
}

void ExportCommands::writeTlmFile() {
    const std::string path = exportPath(m_state.currentPath, ".tlm");
    reportWritten(kavetra::writeTlmFile(path, m_view.viewTexts()));
}

void ExportCommands::reportWritten(const WriteResult& result) {
    if (result.ok) {
        m_view.setStatusText(displayPath(result.statusText()));
    } else {
        // Nothing else changes: the user sees which file could not be written and why.
        m_messenger(QMessageBox::Warning, programTitle, displayPath(result.statusText()));
    }
}

} // namespace kavetra
