// kavetra: the desktop window of the KAVETRA Telemetry Decoder.

#include "apps/kavetra/AboutWindow.h"
#include "apps/kavetra/Artwork.h"
#include "apps/kavetra/DisplayCheck.h"
#include "apps/kavetra/Snapshot.h"
#include "apps/kavetra/StartupOptions.h"
#include "core/config/ConfigFile.h"
#include "core/config/ConfigLocation.h"
#include "kavetra/Version.h"
#include "ui/HistoryChart.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {
namespace {

// Help and version need no display, so they are answered before Qt starts (Qt's options are
// still among the words then; they change neither answer). Without a display Qt aborts; a
// headless box gets one line that says what to run instead. The exit status when answered.
std::optional<int> answerBeforeQt(int argc, char* argv[]) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (const StartupOptions early = parseStartupOptions(words); early.help || early.version) {
        std::fputs(early.help ? usageText().c_str() : versionText().c_str(), stdout);
        return 0;
    }
    if (const auto missing = missingDisplayText(words, currentDisplayEnvironment())) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }
    return std::nullopt;
}

void nameApplication() {
    QApplication::setApplicationName(QStringLiteral("kavetra"));
    QApplication::setApplicationVersion(QStringLiteral(KAVETRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kavetra"));
    QApplication::setWindowIcon(applicationIcon());
}

// The words left once QApplication has taken its own options (-platform, -style, ...) out.
std::vector<std::string> argumentsLeftByQt() {
    std::vector<std::string> arguments;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        arguments.push_back(all.at(i).toStdString());
    }
    return arguments;
}

Configuration readConfiguration(const StartupOptions& options, const QString& programFolder) {
    std::optional<std::filesystem::path> named;
    if (options.configPath) {
        named = std::filesystem::path(*options.configPath);
    }
    return loadConfiguration(configCandidates(named, programFolder.toStdString(),
                                              std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

// The window shown as the options ask: configured, files read, a channel charted.
void openWindow(MainWindow& window, const Configuration& configuration,
                const StartupOptions& options, const QString& programFolder) {
    window.recordView()->resetView();
    window.applyConfiguration(configuration, programFolder);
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
}

} // namespace
} // namespace kavetra

int main(int argc, char* argv[]) {
    using namespace kavetra;
    if (const std::optional<int> answered = answerBeforeQt(argc, argv)) {
        return *answered;
    }
    QApplication app(argc, argv);
    nameApplication();
    const StartupOptions options = parseStartupOptions(argumentsLeftByQt());
    if (!options.error.empty()) {
        std::fprintf(stderr, "kavetra: %s\nTry 'kavetra --help' for more information.\n",
                     options.error.c_str());
        return 2;
    }

    MainWindow window;
    const QString programFolder = QCoreApplication::applicationDirPath();
    const Configuration configuration = readConfiguration(options, programFolder);
    std::optional<Snapshot> snapshot;
    if (options.snapshotPath) {
        snapshot.emplace(window, configuration, QString::fromStdString(*options.snapshotPath));
    }
    openWindow(window, configuration, options, programFolder);
    return snapshot ? snapshot->exec() : QApplication::exec();
}
