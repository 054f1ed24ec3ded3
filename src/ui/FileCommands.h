#pragma once

#include "core/telemetry/ProgramState.h"
#include "core/view/ImportChoice.h"
#include "core/view/LoadSummary.h"
#include "live/LocalPath.h"
#include "ui/ExportCommands.h"
#include "ui/RecentLoads.h"
#include "ui/UserMessages.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavetra {

class RecordView;

// The File menu's commands: a load session (the store and the view emptied, the files read in
// order, the view updated after each, what went wrong told), the loads remembered for "Open
// Recent" (RecentLoads), and the TLM File menu's exports (ExportCommands).
class FileCommands : public QObject {
    Q_OBJECT
public:
    // Asks the user for files with the given dialog filter, starting in `folder`; no value
    // when cancelled.
    using Chooser =
        std::function<std::optional<QStringList>(const QString& filter, const QString& folder)>;

    using ReadBy = RecentLoads::ReadBy;
    using RecentLoad = RecentLoads::Load;
    static constexpr int recentCount = RecentLoads::count;

    FileCommands(ProgramState& state, RecordView& view, QWidget* dialogParent);

    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    // Where the messages of the loads and the exports go.
    void setMessenger(const Messenger& messenger);
    // The exports' decimal separator.
    void setDecimalSeparator(std::string separator);
    // The user's settings (the folders last used, the recent loads); empty: the usual file,
    // ~/.config/kavetra/kavetra.conf.
    void setSettingsFile(const QString& path) { m_recent.setSettingsFile(path); }

    static QString dialogFilter(ImportCommand command);

    // Empties the store and the view, lets the user choose files and reads them in sorted
    // order, updating the view after each file. A cancelled dialog reads the last load again
    // as it was read, so that the window shows what it showed before.
    void importFiles(ImportCommand command);
    // The same without a dialog: each file is read by the reader its extension names.
    // `remember`: the load goes into "Open Recent" (files dropped on the window do).
    void loadFiles(const QStringList& paths, bool remember = false);
    // Reads one of the recent loads again (0 the newest).
    void openRecent(int index);
    std::vector<RecentLoad> recentLoads() const { return m_recent.loads(); }
    // The folder the dialog of this command opens in: the one last chosen from.
    QString lastFolder(ImportCommand command) const { return m_recent.lastFolder(command); }
    bool isRunning() const { return m_running; }

    void writeCsvFile() { m_exports.writeCsvFile(); }
    void writeTlmFile() { m_exports.writeTlmFile(); }

signals:
    void runningChanged(bool running);
    void recentLoadsChanged();

private:
    struct PlannedFile {
        std::string path;
        FileFormat format;
    };
    void startImport();
    void readPlanned(const std::vector<PlannedFile>& files, bool pumpEvents);
    void readFiles(const std::vector<PlannedFile>& files, bool pumpEvents, LoadSummary& summary);
    std::vector<PlannedFile> planByExtension(const QStringList& paths);
    void remember(const RecentLoad& load);
    void setRunning(bool running);
    void message(QMessageBox::Icon icon, const QString& text);

    ProgramState& m_state;
    RecordView& m_view;
    Chooser m_chooser;
    Messenger m_messenger;
    RecentLoads m_recent;
    ExportCommands m_exports;
    ImportChoice m_choice;
    // The files of the last completed load and how each was read.
    std::vector<PlannedFile> m_lastLoad;
    bool m_running = false;
};

} // namespace kavetra
