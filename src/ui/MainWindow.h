#pragma once

#include "core/telemetry/ProgramState.h"
#include "ui/KeyPressNote.h"
#include "ui/UserMessages.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QMimeData;

namespace kavetra {

struct Configuration;
class FileCommands;
class ForwardService;
class LiveFeed;
class RecordView;
class ScreenshotCommand;

// The program's one working window: the menus over the record view.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    RecordView* recordView() const { return m_view; }
    ProgramState& state() { return m_state; }
    KeyPressNote& keyPressNote() { return m_keyPressNote; }

    // Settings of conf.ini: the screenshot folder (the program's folder unless the file names
    // one), the connection text, the screenshot button; problems go to the status line.
    void applyConfiguration(const Configuration& configuration, const QString& programFolder);
    QString imageFolder() const;

    // Reads files as the File commands do, each by the reader its extension names.
    void loadFiles(const QStringList& paths);
    FileCommands* fileCommands() const { return m_fileCommands; }
    ScreenshotCommand* screenshotCommand() const { return m_screenshot; }
    LiveFeed* liveFeed() const { return m_liveFeed.get(); }
    // The forwarding to the SatNOGS DB and InfluxDB that conf.ini turned on; null when off.
    ForwardService* forwarding() const { return m_forwarding.get(); }
    // Shows the messages of the live feed's log; tests collect them instead.
    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    // Every message of the window's commands (files, exports, screenshot, live feed) goes to
    // `messenger` instead of a message box: --snapshot sends them to standard error.
    void sendMessagesTo(const Messenger& messenger);

    // Puts the window in the middle of its screen.
    void centre();

    // The menus' commands (each also named by its traditional object name).
    struct MenuActions {
        QAction* openKissFile = nullptr;
        QAction* openTextFile = nullptr;
        QAction* openSatnogsCsv = nullptr;
        QAction* exit = nullptr;
        QAction* writeCsvFile = nullptr;
        QAction* writeTlmFile = nullptr;
        QAction* info = nullptr;
        QAction* help = nullptr;
    };
    const MenuActions& actions() const { return m_actions; }
    // The short help of keys and mouse (F1).
    static QString helpText();
    // The local files of a drag, as a drop on the window reads them.
    static QStringList droppedFiles(const QMimeData* data);

signals:
    // The "Info" command: the application shows its About window.
    void infoRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void showHelp();
    void bindLiveFeed();
    void bindForwarding(const Configuration& configuration);

    ProgramState m_state;
    KeyPressNote m_keyPressNote;
    RecordView* m_view = nullptr;
    FileCommands* m_fileCommands = nullptr;
    ScreenshotCommand* m_screenshot = nullptr;
    MenuActions m_actions;
    bool m_forwardingTextShown = false;
    Messenger m_messenger;
    // Destroyed before the members above, in the reverse order of these lines: the live feed
    // (which decodes into m_state and hands its beacons to the forwarding) first, then the
    // forwarding, which the feed's road no longer reaches by then.
    std::unique_ptr<ForwardService> m_forwarding;
    std::unique_ptr<LiveFeed> m_liveFeed;
};

} // namespace kavetra
