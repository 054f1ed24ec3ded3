#pragma once

#include "export/WriteResult.h"
#include "model/ProgramState.h"
#include "sources/ImportChoice.h"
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
    // Asks the user for files with the given dialog filter; no value when cancelled.
    using Chooser = std::function<std::optional<QStringList>(const QString& filter)>;

    FileCommands(ProgramState& state, RecordView& view, QWidget* dialogParent);

    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

    static QString dialogFilter(ImportCommand command);

    // Empties the store and the view, lets the user choose files and reads them in sorted
    // order, updating the view after each file.
    void importFiles(ImportCommand command);
    // The same without a dialog: each file is read by the reader its extension names.
    void loadFiles(const QStringList& paths);
    bool isRunning() const { return m_running; }

    void writeCsvFile();
    void writeTlmFile();

signals:
    void runningChanged(bool running);

private:
    struct PlannedFile {
        std::string path;
        FileFormat format;
    };
    void startImport();
    void readFiles(const std::vector<PlannedFile>& files, bool pumpEvents);
    void setRunning(bool running);
    void reportWritten(const WriteResult& result);
    void message(QMessageBox::Icon icon, const QString& text);

    ProgramState& m_state;
    RecordView& m_view;
    Chooser m_chooser;
    Messenger m_messenger;
    std::string m_decimalSeparator = ".";
    ImportChoice m_choice;
    bool m_running = false;
};

// Paths as the file system spells them, and back for showing them.
std::string localPath(const QString& path);
QString displayPath(const std::string& path);

} // namespace kavetra
