/*
 * Runs load sessions. Each session empties the view and the store, then reads a list of planned
 * files (a path plus a reader format) one after another through readFile, updates the view after
 * each file and reports failures through the messenger. The list comes from the dialog chooser
 * (importFiles), from paths read by their extension (loadFiles) or from a remembered load
 * (openRecent). importFiles and openRecent record the load in RecentLoads; loadFiles does so only
 * when asked. m_running is set around every session and signalled through runningChanged, and it
 * turns away commands that arrive while one runs. m_lastLoad keeps the last planned list so a
 * cancelled dialog can restore the window.
 */
#include "ui/FileCommands.h"

#include "ui/RecordView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace kavetra {

namespace {

// The readers' messages name files as the file system spells them and end lines CR LF.
QString messageText(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Builds the warning shown when the store fills: its capacity, how many blocks (text dumps) or
// beacons of this file were not stored and, when later files of the list are skipped, how many.
// Example: with two files left after this one, the text ends in " 2 more chosen file(s) were not
// read."
QString storeFullText(const ImportResult& result, FileFormat format, const std::string& path,
                      size_t filesLeft) {
    const QString what =
        format == FileFormat::TextDump ? QStringLiteral("blocks") : QStringLiteral("beacons");
    QString text = QStringLiteral("The store is full: it holds %1 records. %2 %3 of %4 were "
                                  "not loaded.")
                       .arg(RecordStore::storeCapacity)
                       .arg(result.notStored)
                       .arg(what, displayPath(path));
    if (filesLeft > 0) {
        text += QStringLiteral(" %1 more chosen file(s) were not read.").arg(filesLeft);
    }
    return text;
}

} // namespace

// The default chooser opens Qt's multi-file dialog, and an empty selection counts as cancelled.
// m_messenger is declared before m_exports, so it already holds the message boxes when the exports
// receive their own copy.
FileCommands::FileCommands(ProgramState& state, RecordView& view, QWidget* dialogParent)
    : QObject(dialogParent), m_state(state), m_view(view),
      m_chooser([dialogParent](const QString& filter,
                               const QString& folder) -> std::optional<QStringList> {
          const QStringList files =
              QFileDialog::getOpenFileNames(dialogParent, QString(), folder, filter);
          if (files.isEmpty()) {
              return std::nullopt;
          }
          return files;
      }),
      m_messenger(messageBoxes(dialogParent)), m_exports(state, view, m_messenger) {}

// The exports hold their own copy of the messenger, so both copies are replaced.
void FileCommands::setMessenger(const Messenger& messenger) {
    m_messenger = messenger;
    m_exports.setMessenger(messenger);
}

void FileCommands::setDecimalSeparator(std::string separator) {
    m_exports.setDecimalSeparator(std::move(separator));
}

// SatnogsCsv leaves the switch and takes the filter after it.
QString FileCommands::dialogFilter(ImportCommand command) {
    switch (command) {
    case ImportCommand::KissFile:
        return QStringLiteral("KISS Files (*.kss);;All Files (*)");
    case ImportCommand::TextFile:
        return QStringLiteral("Text Files (*.txt);;All Files (*)");
    case ImportCommand::SatnogsCsv:
        break;
    }
    // The satellite's catalogue number is in the names of its SatNOGS exports.
    return QStringLiteral("Log Files (*99871*.csv);;All Files (*)");
}

// Every session starts from an empty store, so files read now are never added to an earlier load.
void FileCommands::startImport() {
    m_view.resetView();
    m_state.store.clearStore();
    m_view.clearView();
}

// readFiles may call processEvents, so a menu command can arrive in the middle of a load;
// m_running makes such a command return at once.
void FileCommands::importFiles(ImportCommand command) {
    if (m_running) {
        return;
    }
    setRunning(true);
    // What the window shows, to be shown again when the dialog is cancelled.
    const int position = m_view.navigatorPosition();
    const int channel = m_state.selectedChannel;
    startImport();
    const std::optional<QStringList> chosen = m_chooser(dialogFilter(command), lastFolder(command));
    if (!chosen) {
        // The last load once more, each file by the reader that read it.
        const std::vector<PlannedFile> again = m_lastLoad;
        // The store was emptied before the dialog opened, so cancelling has to read the previous
        // files again with the same readers to restore the window.
        readPlanned(again, true);
        // The position and the channel are restored only when something was loaded, and the
        // selector is touched only when the channel differs.
        if (m_state.store.recordCount() > 0) {
            if (channel != m_state.selectedChannel) {
                m_view.checkSelector(channel);
                m_view.selectChannel(channel);
            }
            m_view.moveNavigator(position);
        }
        setRunning(false);
        return;
    }
    std::vector<std::string> paths;
    for (const QString& path : *chosen) {
        paths.push_back(localPath(path));
    }
    // When m_choice refuses the selection, the message is shown and nothing is read. The store
    // stays empty as startImport left it, and m_lastLoad is unchanged.
    if (!m_choice.choose(command, std::move(paths))) {
        message(QMessageBox::NoIcon, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
        setRunning(false);
        return;
    }
    std::vector<PlannedFile> planned;
    // The load records which command read it, so that Open Recent later reads its files with the
    // same reader.
    RecentLoad load{RecentLoads::readByOf(command), {}};
    for (const std::string& path : m_choice.files()) {
        planned.push_back({path, formatOf(command)});
        load.files.append(displayPath(path));
    }
    if (!load.files.isEmpty()) {
        // The folder of the first file becomes the folder this command's dialog opens in next
        // time.
        m_recent.setLastFolder(command, QFileInfo(load.files.front()).absolutePath());
        remember(load);
    }
    // The CSV command reads its files without letting other events in between.
    readPlanned(planned, command != ImportCommand::SatnogsCsv);
    setRunning(false);
}

// Paths are sorted byte by byte in their local form. A file whose extension names no reader is
// skipped with a warning, and the files after it are still planned.
std::vector<FileCommands::PlannedFile> FileCommands::planByExtension(const QStringList& paths) {
    std::vector<std::string> sorted;
    for (const QString& path : paths) {
        sorted.push_back(localPath(path));
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<PlannedFile> planned;
    for (const std::string& path : sorted) {
        if (const auto format = formatFromExtension(path)) {
            planned.push_back({path, *format});
        } else {
            message(QMessageBox::Warning,
                    QStringLiteral("%1 is not read: only .kss, .csv and .txt files can be loaded.")
                        .arg(displayPath(path)));
        }
    }
    return planned;
}

// Nothing goes to Open Recent when rememberLoad is false or no file could be planned.
void FileCommands::loadFiles(const QStringList& paths, bool rememberLoad) {
    if (m_running) {
        return;
    }
    setRunning(true);
    startImport();
    const std::vector<PlannedFile> planned = planByExtension(paths);
    if (rememberLoad && !planned.empty()) {
        RecentLoad load{ReadBy::Extension, {}};
        for (const PlannedFile& file : planned) {
            load.files.append(displayPath(file.path));
        }
        remember(load);
    }
    readPlanned(planned, true);
    setRunning(false);
}

// Index 0 is the newest. An out-of-range index, or a session already running, does nothing.
void FileCommands::openRecent(int index) {
    const std::vector<RecentLoad> loads = recentLoads();
    if (m_running || index < 0 || index >= static_cast<int>(loads.size())) {
        return;
    }
    const RecentLoad load = loads[static_cast<size_t>(index)];
    setRunning(true);
    startImport();
    std::vector<PlannedFile> planned;
    if (load.readBy == ReadBy::Extension) {
        // Loads read by extension are planned again from their extensions, so unknown ones are
        // warned about again. The other loads give every file the one format their reader names.
        planned = planByExtension(load.files);
    } else {
        const FileFormat format = load.readBy == ReadBy::KissFile   ? FileFormat::Kiss
                                  : load.readBy == ReadBy::TextFile ? FileFormat::TextDump
                                                                    : FileFormat::Satnogs;
        for (const QString& file : load.files) {
            planned.push_back({localPath(file), format});
        }
    }
    remember(load);
    readPlanned(planned, load.readBy != ReadBy::SatnogsCsv);
    setRunning(false);
}

void FileCommands::remember(const RecentLoad& load) {
    m_recent.remember(load);
    emit recentLoadsChanged();
}

// m_lastLoad is set even for an empty list, so a dialog cancelled after an empty load reads
// nothing. The summary goes to the status line only when at least one file counted.
void FileCommands::readPlanned(const std::vector<PlannedFile>& files, bool pumpEvents) {
    m_lastLoad = files;
    if (files.empty()) {
        return;
    }
    LoadSummary summary;
    readFiles(files, pumpEvents, summary);
    if (summary.files > 0) {
        m_view.setStatusText(QString::fromStdString(summary.text()));
    }
}

// currentPath is set before each read, so exports written later go beside the last file read.
// Outcomes: CannotOpen stops the list without counting the file. Failed without a full store shows
// a critical message, skips the view update and goes on to the next file. ReadError updates the
// view and then stops. A full store updates the view and then stops; with 5 files and the store
// full at i = 1, the text says 3 files were not read.
void FileCommands::readFiles(const std::vector<PlannedFile>& files, bool pumpEvents,
                             LoadSummary& summary) {
    for (size_t i = 0; i < files.size(); ++i) {
        const PlannedFile& file = files[i];
        m_state.currentPath = file.path;
        m_view.setStatusText(displayPath(file.path));
        if (pumpEvents) {
            // Lets the status line repaint with the file's name before the read blocks the event
            // loop.
            QCoreApplication::processEvents();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ReadingContext context = m_state.readingContext();
        const ImportResult result = readFile(file.format, file.path, context);
        QApplication::restoreOverrideCursor();

        if (result.status == ImportStatus::CannotOpen) {
            // The files before it stay loaded; no later file is read.
            message(QMessageBox::Warning, messageText(result.message));
            return;
        }
        summary.add(file.format, result);
        if (result.status == ImportStatus::Failed && !result.storeFull()) {
            message(QMessageBox::Critical, messageText(result.message));
            continue;
        }
        if (file.format == FileFormat::TextDump) {
            m_view.updateAfterTextDumpFile();
        } else {
            m_view.updateAfterBeaconFile();
        }
        if (result.status == ImportStatus::ReadError) {
            // What was read before the failure is shown; the rest of the list is not read.
            message(QMessageBox::Warning, messageText(result.message));
            return;
        }
        if (result.storeFull()) {
            message(QMessageBox::Warning,
                    storeFullText(result, file.format, file.path, files.size() - i - 1));
            return;
        }
    }
}

// Emitted on every change, including the false that ends each session.
void FileCommands::setRunning(bool running) {
    m_running = running;
    emit runningChanged(running);
}

void FileCommands::message(QMessageBox::Icon icon, const QString& text) {
    m_messenger(icon, programTitle, text);
}

} // namespace kavetra
