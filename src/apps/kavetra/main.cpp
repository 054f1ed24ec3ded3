// kavetra: the desktop window of the KAVETRA Telemetry Decoder.

#include "apps/kavetra/AboutWindow.h"
#include "apps/kavetra/Artwork.h"
#include "apps/kavetra/DisplayCheck.h"
#include "apps/kavetra/StartupOptions.h"
#include "core/config/ConfigFile.h"
#include "core/config/ConfigLocation.h"
#include "kavetra/Version.h"
#include "ui/HistoryChart.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    using namespace kavetra;

    // Help and version need no display, so they are answered before Qt starts (Qt's options
    // are still among the words then; they change neither answer).
    if (const StartupOptions early =
            parseStartupOptions(std::vector<std::string>(argv + 1, argv + argc));
        early.help || early.version) {
        std::fputs(early.help ? usageText().c_str() : versionText().c_str(), stdout);
        return 0;
    }

    // Without a display Qt aborts; a headless box gets one line that says what to run instead.
    if (const auto missing = missingDisplayText(std::vector<std::string>(argv + 1, argv + argc),
                                                currentDisplayEnvironment())) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavetra"));
    QApplication::setApplicationVersion(QStringLiteral(KAVETRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kavetra"));
    QApplication::setWindowIcon(applicationIcon());

    // QApplication has taken its own options (-platform, -style, ...) out of the list.
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        arguments.push_back(all.at(i).toStdString());
    }
    const StartupOptions options = parseStartupOptions(arguments);
    if (!options.error.empty()) {
        std::fprintf(stderr, "kavetra: %s\nTry 'kavetra --help' for more information.\n",
                     options.error.c_str());
        return 2;
    }

    MainWindow window;
    // A picture taken unattended must never wait for a click: every message goes to standard
    // error, and the exit status tells whether the start-up was clean.
    bool clean = true;
    if (options.snapshotPath) {
        window.sendMessagesTo([&clean](QMessageBox::Icon, const QString&, const QString& text) {
            std::fprintf(stderr, "kavetra: %s\n", text.toLocal8Bit().constData());
            clean = false;
        });
    }
    window.recordView()->resetView();
    const QString programFolder = QCoreApplication::applicationDirPath();
    std::optional<std::filesystem::path> named;
    if (options.configPath) {
        named = std::filesystem::path(*options.configPath);
    }
    const Configuration configuration = loadConfiguration(configCandidates(
        named, programFolder.toStdString(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    window.applyConfiguration(configuration, programFolder);
    if (options.snapshotPath) {
        for (const std::string& problem : configuration.problems) {
            std::fprintf(stderr, "kavetra: %s\n", problem.c_str());
            clean = false;
        }
    }

    QObject::connect(&window, &MainWindow::infoRequested, &window,
                     [&window] { AboutWindow::showFor(&window); });

    window.show();
    window.centre();

    if (!options.loadFiles.empty()) {
        QStringList files;
        for (const std::string& file : options.loadFiles) {
            files.append(QString::fromStdString(file));
        }
        window.loadFiles(files);
    }
    if (options.chartChannel) {
        window.recordView()->checkSelector(*options.chartChannel);
        window.recordView()->selectChannel(*options.chartChannel);
    }
    if (options.timeAxis) {
        window.recordView()->chart()->setTimeAxis(true);
    }

    if (options.snapshotPath) {
        const QString path = QString::fromStdString(*options.snapshotPath);
        QTimer::singleShot(0, &window, [&window, &clean, path] {
            QCoreApplication::processEvents();
            const bool saved = window.grab().save(path, "PNG");
            if (!saved) {
                std::fprintf(stderr, "kavetra: %s: the picture could not be saved\n",
                             path.toLocal8Bit().constData());
            }
            QCoreApplication::exit(saved && clean ? 0 : 1);
        });
    }
    return QApplication::exec();
}
