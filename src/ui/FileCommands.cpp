#include "ui/FileCommands.h"

#include "export/CsvExport.h"
#include "export/OutputPath.h"
#include "export/TlmReport.h"
#include "ui/RecordView.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include <algorithm>

namespace kavetra {

namespace {

// The readers' messages name files as the file system spells them and end lines CR LF.
QString messageText(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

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

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString displayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

FileCommands::FileCommands(ProgramState& state, RecordView& view, QWidget* dialogParent)
    : QObject(dialogParent), m_state(state), m_view(view),
      m_chooser([dialogParent](const QString& filter) -> std::optional<QStringList> {
          const QStringList files =
              QFileDialog::getOpenFileNames(dialogParent, QString(), QString(), filter);
          if (files.isEmpty()) {
              return std::nullopt;
          }
          return files;
      }),
      m_messenger(messageBoxes(dialogParent)) {}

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

void FileCommands::startImport() {
    m_view.resetView();
    m_view.emptyValueBoxes();
    m_state.store.clearStore();
}

void FileCommands::importFiles(ImportCommand command) {
    if (m_running) {
        return;
    }
    setRunning(true);
    startImport();
    std::vector<std::string> files;
    if (const std::optional<QStringList> chosen = m_chooser(dialogFilter(command))) {
        std::vector<std::string> paths;
        for (const QString& path : *chosen) {
            paths.push_back(localPath(path));
        }
        if (!m_choice.choose(command, std::move(paths))) {
            message(QMessageBox::NoIcon, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
            setRunning(false);
            return;
        }
        files = m_choice.files();
    } else {
        files = m_choice.filesAfterCancel(command);
    }
    std::vector<PlannedFile> planned;
    for (const std::string& path : files) {
        planned.push_back({path, formatOf(command)});
    }
    // The CSV command reads its files without letting other events in between.
    readFiles(planned, command != ImportCommand::SatnogsCsv);
    setRunning(false);
}

void FileCommands::loadFiles(const QStringList& paths) {
    if (m_running) {
        return;
    }
    setRunning(true);
    startImport();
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
    readFiles(planned, true);
    setRunning(false);
}

void FileCommands::readFiles(const std::vector<PlannedFile>& files, bool pumpEvents) {
    for (size_t i = 0; i < files.size(); ++i) {
        const PlannedFile& file = files[i];
        m_state.currentPath = file.path;
        m_view.setStatusText(displayPath(file.path));
        if (pumpEvents) {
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

void FileCommands::writeCsvFile() {
    const std::string path = exportPath(m_state.currentPath, ".csv");
    reportWritten(kavetra::writeCsvFile(path, m_state.store, m_decimalSeparator));
}

void FileCommands::writeTlmFile() {
    const std::string path = exportPath(m_state.currentPath, ".tlm");
    reportWritten(kavetra::writeTlmFile(path, m_view.viewTexts()));
}

void FileCommands::reportWritten(const WriteResult& result) {
    if (result.ok) {
        m_view.setStatusText(displayPath(result.statusText()));
    } else {
        // Nothing else changes: the user sees which file could not be written and why.
        message(QMessageBox::Warning, displayPath(result.statusText()));
    }
}

void FileCommands::setRunning(bool running) {
    m_running = running;
    emit runningChanged(running);
}

void FileCommands::message(QMessageBox::Icon icon, const QString& text) {
    m_messenger(icon, programTitle, text);
}

} // namespace kavetra
