#pragma once

#include "core/export/WriteResult.h"
#include "core/telemetry/ProgramState.h"
#include "core/view/ImportChoice.h"
#include "core/view/LoadSummary.h"
#include "ui/UserMessages.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavetra {

class RecordView;

// The File menu's commands that read files, and the TLM File menu's exports.
class FileCommands : public QObject {
    Q_OBJECT
public:
    // Asks the user for files with the given dialog filter, starting in `folder`; no value
    // when cancelled.
    using Chooser =
        std::function<std::optional<QStringList>(const QString& filter, const QString& folder)>;

    // How the files of a load are read: by one command's reader, or each by its extension.
    enum class ReadBy { KissFile, TextFile, SatnogsCsv, Extension };
    // One load as "Open Recent" offers it again.
    struct RecentLoad {
        ReadBy readBy = ReadBy::Extension;
        QStringList files;
        QString caption() const;
    };
    static constexpr int recentCount = 8;

    FileCommands(ProgramState& state, RecordView& view, QWidget* dialogParent);

    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }
    // The user's settings (the folders last used, the recent loads); empty: the usual file,
    // ~/.config/kavetra/kavetra.conf.
    void setSettingsFile(const QString& path) { m_settingsFile = path; }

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
    std::vector<RecentLoad> recentLoads() const;
    // The folder the dialog of this command opens in: the one last chosen from.
    QString lastFolder(ImportCommand command) const;
    bool isRunning() const { return m_running; }

    void writeCsvFile();
    void writeTlmFile();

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
    void reportWritten(const WriteResult& result);
    void message(QMessageBox::Icon icon, const QString& text);

    ProgramState& m_state;
    RecordView& m_view;
    Chooser m_chooser;
    Messenger m_messenger;
    std::string m_decimalSeparator = ".";
    QString m_settingsFile;
    ImportChoice m_choice;
    // The files of the last completed load and how each was read.
    std::vector<PlannedFile> m_lastLoad;
    bool m_running = false;
};

// Paths as the file system spells them, and back for showing them.
std::string localPath(const QString& path);
QString displayPath(const std::string& path);

} // namespace kavetra
