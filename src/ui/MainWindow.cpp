#include "ui/MainWindow.h"

#include "core/config/ConfigFile.h"
#include "live/ForwardService.h"
#include "live/LiveRoad.h"
#include "ui/FileCommands.h"
#include "ui/Fonts.h"
#include "ui/LiveFeed.h"
#include "ui/RecordView.h"
#include "ui/ScreenshotCommand.h"
#include "ui/StatusLineText.h"
#include "ui/WaitingBeaconsPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

namespace kavetra {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("KAVETRA Telemetry Decoder"));
    qApp->installEventFilter(&m_keyPressNote);

    m_view = new RecordView(m_state, m_keyPressNote, this);
    const std::string decimalSeparator = QLocale::system().decimalPoint().toStdString();
    m_view->setDecimalSeparator(decimalSeparator);
    setCentralWidget(m_view);
    m_fileCommands = new FileCommands(m_state, *m_view, this);
    m_fileCommands->setDecimalSeparator(decimalSeparator);
    m_screenshot = new ScreenshotCommand(m_state, *m_view, this);
    m_screenshot->setImageFolder(
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/"));
    connect(m_view->screenshotButton(), &QPushButton::clicked, m_screenshot,
            &ScreenshotCommand::take);
    buildMenus();
    m_messenger = messageBoxes(this);
    bindLiveFeed();
    setAcceptDrops(true);

    // Fixed size, no maximise button; minimising stays.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
}

// The members go in the order MainWindow.h declares them for; an event filter that is
// destroyed is passed over by Qt, so the key note needs no removing either.
MainWindow::~MainWindow() = default;

void MainWindow::bindLiveFeed() {
    LiveFeedSettings settings;
    settings.logFolder = QCoreApplication::applicationDirPath();
    m_liveFeed = std::make_unique<LiveFeed>(m_state.readingContext(), settings, this);
    LiveFeed* feed = m_liveFeed.get();
    connect(m_view->tcpSwitch(), &QCheckBox::clicked, feed, &LiveFeed::setSwitch);
    connect(feed, &LiveFeed::connectionStatusChanged, m_view, &RecordView::setConnectionStatus);
    connect(feed, &LiveFeed::lampColourChanged, m_view, &RecordView::setConnectionLampColour);
    // A long path is shortened in the middle so that what leads the status line stays in view;
    // the whole text is the tooltip. A burst repeats one text thousands of times: it is fitted
    // once, unless something else took the line meanwhile.
    QWidget* line = m_view->statusLine();
    connect(feed, &LiveFeed::statusLineChanged, this,
            [this, line, shown = QString()](const QString& text) mutable {
                if (line->toolTip() == text && m_view->statusText() == shown) {
                    return;
                }
                shown = fitStatusText(text, line->fontMetrics(), line->contentsRect().width() - 8);
                m_view->setStatusText(shown);
                line->setToolTip(text);
            });
    // Direct: the view only notes the new record here and draws on its own timer.
    connect(feed, &LiveFeed::beaconDecoded, m_view, &RecordView::updateAfterLiveBeacon,
            Qt::DirectConnection);
    // Message windows that do not block: reception goes on while they are open.
    const auto showModeless = [this](const QString& objectName, const QString& text) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, programTitle, text, QMessageBox::Ok, this);
        box->setObjectName(objectName);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
        box->show();
    };
    connect(feed, &LiveFeed::kissLogFailed, this, [showModeless](const QString& text) {
        showModeless(QStringLiteral("KissLogFailedMessage"), text);
    });
    connect(feed, &LiveFeed::storeFullNoticed, this, [showModeless](const QString& text) {
        showModeless(QStringLiteral("StoreFullMessage"), text);
    });
}

// Forwarding of live beacons to the targets of conf.ini. Its queues live in the user's data folder
// (not beside the program, where a station might keep its own): a window that runs while the
// targets are away delivers the backlog later, even after a restart.
void MainWindow::bindForwarding(const Configuration& configuration) {
    if (m_forwarding != nullptr || !ForwardService::anyTarget(configuration)) {
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/forward");
    m_forwarding = std::make_unique<ForwardService>(configuration, folder.toStdString(),
                                                    ForwardOptions{}, this);
    connect(m_forwarding.get(), &ForwardService::logLine, this,
            [](const QString& line) { qInfo().noquote() << line; });
    // "N beacons waiting for SatNOGS DB" while a queue is not empty; cleared once, when they
    // are all delivered, so that other status texts stay. Queued: a beacon's queueing is told
    // while the road still carries it, before its log line; the waiting count follows that line.
    connect(
        m_forwarding.get(), &ForwardService::waitingChanged, this,
        [this] {
            if (m_forwarding == nullptr) {
                return;
            }
            const QString text = m_forwarding->waitingText();
            if (!text.isEmpty()) {
                m_view->setStatusText(text);
                m_forwardingTextShown = true;
            } else if (m_forwardingTextShown) {
                m_view->setStatusText(QString());
                m_forwardingTextShown = false;
            }
        },
        Qt::QueuedConnection);
    m_liveFeed->road()->road().addListener(m_forwarding.get());
    m_forwarding->start();
    // As the station does: a beacon the daily log holds but a queue lacks (a crash between the
    // two) is queued now.
    const LoggedBeaconsRead read = m_forwarding->catchUpWithDailyLog(
        QFile::encodeName(m_liveFeed->road()->logFolder()).toStdString(),
        QDateTime::currentMSecsSinceEpoch());
    if (!read.ok()) {
        qInfo().noquote() << "cannot read the daily KISS log" << QString::fromStdString(read.error)
                          << "to compare it with the forwarding queues";
    }
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setFont(fonts::sansSerif(8.25));
    auto addAction = [this](QWidget* menu, const char* objectName, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(objectName));
        menu->addAction(action);
        return action;
    };

    auto addImport = [this, &addAction](QMenu* menu, const char* objectName, const QString& caption,
                                        ImportCommand command) {
        QAction* action = addAction(menu, objectName, caption);
        connect(action, &QAction::triggered, m_fileCommands,
                [this, command] { m_fileCommands->importFiles(command); });
        return action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_actions.openKissFile = addImport(file, "MnuOpenKISSFile", QStringLiteral("Open KISS File"),
                                       ImportCommand::KissFile);
    m_actions.openKissFile->setShortcut(QKeySequence::Open);
    m_actions.openTextFile =
        addImport(file, "MenuFileOpen", QStringLiteral("Open Text File"), ImportCommand::TextFile);
    m_actions.openSatnogsCsv = addImport(
        file, "MnuOpenServerLog", QStringLiteral("Open SatNOGS CSV"), ImportCommand::SatnogsCsv);
    QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->setObjectName(QStringLiteral("MnuOpenRecent"));
    recent->menuAction()->setObjectName(QStringLiteral("MnuOpenRecentMenu"));
    auto fillRecent = [this, recent] {
        recent->clear();
        const std::vector<FileCommands::RecentLoad> loads = m_fileCommands->recentLoads();
        for (size_t k = 0; k < loads.size(); ++k) {
            QAction* item =
                recent->addAction(QStringLiteral("&%1 %2").arg(k + 1).arg(loads[k].caption()));
            item->setObjectName(QStringLiteral("MnuRecent%1").arg(k + 1));
            item->setToolTip(loads[k].files.join(QLatin1Char('\n')));
            const int index = static_cast<int>(k);
            connect(item, &QAction::triggered, m_fileCommands,
                    [this, index] { m_fileCommands->openRecent(index); });
        }
        recent->menuAction()->setEnabled(!loads.empty() && !m_fileCommands->isRunning());
    };
    connect(recent, &QMenu::aboutToShow, this, fillRecent);
    connect(m_fileCommands, &FileCommands::recentLoadsChanged, this, fillRecent);
    fillRecent();
    m_actions.exit = addAction(file, "MenuFileExit", QStringLiteral("Exit"));
    m_actions.exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_actions.exit, &QAction::triggered, this, &MainWindow::close);

    QMenu* tlm = bar->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    m_actions.writeCsvFile = addAction(tlm, "WriteCSVFile", QStringLiteral("Write CSV File"));
    connect(m_actions.writeCsvFile, &QAction::triggered, m_fileCommands,
            &FileCommands::writeCsvFile);
    m_actions.writeTlmFile = addAction(tlm, "WriteTLMFile", QStringLiteral("Write TLM File"));
    connect(m_actions.writeTlmFile, &QAction::triggered, m_fileCommands,
            &FileCommands::writeTlmFile);

    // While files are read (and events are let in between files) no other file or export
    // command may start.
    connect(m_fileCommands, &FileCommands::runningChanged, this, [this, file, tlm](bool running) {
        for (QMenu* menu : {file, tlm}) {
            for (QAction* action : menu->actions()) {
                if (action != m_actions.exit) {
                    action->setEnabled(!running);
                }
            }
        }
    });

    // A menu title that is itself the command.
    m_actions.info = addAction(bar, "MnuInfo", QStringLiteral("Info"));
    connect(m_actions.info, &QAction::triggered, this, &MainWindow::infoRequested);

    // F1 has no menu item: the window itself carries it.
    m_actions.help = new QAction(this);
    m_actions.help->setObjectName(QStringLiteral("Help"));
    m_actions.help->setShortcut(QKeySequence(Qt::Key_F1));
    m_actions.help->setShortcutContext(Qt::WindowShortcut);
    QWidget::addAction(m_actions.help);
    connect(m_actions.help, &QAction::triggered, this, &MainWindow::showHelp);
}

QString MainWindow::helpText() {
    QString text = QStringLiteral(
        "Keys\n"
        "  Left / Right\tprevious / next record\n"
        "  Page Up / Down\t100 records back / on\n"
        "  Home / End\tfirst / newest record (End follows new beacons)\n"
        "  Up / Down\tthe channel above / below\n"
        "  Ctrl+O\tOpen KISS File\n"
        "  Ctrl+Q\tExit\n"
        "  (The record keys edit the text while the cursor is in a value box.)\n"
        "\n"
        "Mouse\n"
        "  Click a channel to chart it; hold Shift or the right button while clicking\n"
        "  Bdot X, Y or Z to chart all three.\n"
        "  On the chart: wheel zooms, drag pans, double-click shows all, a click shows\n"
        "  the nearest record, hovering names it; right click: time axis, save as\n"
        "  PNG or PDF.\n"
        "  Drop .kss, .csv or .txt files on the window to read them.\n");
    // The installed page lies where the package or `cmake --install` put it beside bin/,
    // whatever the prefix; a program run from the build names the source tree's.
    const QString installed =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QStringLiteral(KAVETRA_INSTALLED_README)));
    for (const QString& readme : {installed, QStringLiteral(KAVETRA_SOURCE_README)}) {
        if (QFileInfo::exists(readme)) {
            text += QStringLiteral("\nMore in %1").arg(readme);
            break;
        }
    }
    return text;
}

void MainWindow::showHelp() {
    // Modeless: the feed goes on while the help is read.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, programTitle, helpText(), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("HelpBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).isEmpty() && !m_fileCommands->isRunning()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Read after the drop has ended, so that the dragging program is not kept waiting.
    QTimer::singleShot(0, m_fileCommands,
                       [this, files] { m_fileCommands->loadFiles(files, true); });
}

QStringList MainWindow::droppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // No control has the focus: the record keys still step through the records.
    if (event->modifiers() == Qt::NoModifier && m_view->stepRecords(event->key())) {
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::applyConfiguration(const Configuration& configuration,
                                    const QString& programFolder) {
    m_screenshot->setImageFolder(configuration.imageFolder
                                     ? QString::fromStdString(*configuration.imageFolder)
                                     : QDir::toNativeSeparators(programFolder + "/"));
    if (configuration.connectionText) {
        m_view->setConnectionStatus(QString::fromStdString(*configuration.connectionText));
    }
    m_view->screenshotButton()->setVisible(configuration.screenshotButton);
    LiveFeedSettings feed;
    feed.host = QString::fromStdString(configuration.tcpServer);
    feed.port = configuration.tcpPort.value_or(0);
    feed.logFolder =
        configuration.logFolder ? QString::fromStdString(*configuration.logFolder) : programFolder;
    feed.reconnectSeconds = configuration.reconnectSeconds;
    m_liveFeed->setSettings(feed);
    bindForwarding(configuration);
    QStringList problems;
    for (const std::string& problem : configuration.problems) {
        problems.append(QString::fromStdString(problem));
    }
    if (!problems.isEmpty()) {
        m_view->setStatusText(problems.join(QStringLiteral("; ")));
    }
}

void MainWindow::sendMessagesTo(const Messenger& messenger) {
    m_messenger = messenger;
    m_fileCommands->setMessenger(messenger);
    m_screenshot->setMessenger(messenger);
}

QString MainWindow::imageFolder() const {
    return m_screenshot->imageFolder();
}

void MainWindow::loadFiles(const QStringList& paths) {
    m_fileCommands->loadFiles(paths);
}

void MainWindow::centre() {
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Beacons that wait for a failing log would be lost: the user decides first.
    if (m_liveFeed != nullptr && !settleWaitingBeacons(this, *m_liveFeed)) {
        event->ignore();
        return;
    }
    // Closing the window ends the program at once, every other window with it.
    event->accept();
    QApplication::quit();
}

} // namespace kavetra
