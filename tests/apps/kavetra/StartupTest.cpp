/*
 * Tests how the window program starts: parsing the command line into StartupOptions, choosing and
 * reading the configuration file, applying a Configuration to MainWindow, the About window and
 * shutdown, all in this process. It then runs the built programs as child processes to check
 * --version, --help, unattended snapshots and usage errors. The LoadConfiguration fixture gives
 * each test a fresh folder named after the process id and removes it afterwards. The child-process
 * tests choose their own environment, so whatever display or configuration the machine has does
 * not change their result.
 */
#include "apps/kavetra/AboutWindow.h"
#include "apps/kavetra/StartupOptions.h"
#include "core/config/ConfigLocation.h"
#include "kavetra/Version.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

// One command line and what parseStartupOptions must make of it; error is empty in the cases that
// parse without complaint.
struct OptionCase {
    std::vector<std::string> arguments;
    bool help;
    std::optional<std::string> config;
    std::vector<std::string> load;
    std::optional<std::string> snapshot;
    std::string error;
};

TEST(StartupOptions, CommandLines) {
    // The fifth case shows that --config ends a --load list and that parsing keeps what it already
    // has: c.ini and a.kss are set, while b.txt, a bare word after --config, is an error. The last
    // two show that --chart accepts only a whole number from 0 to 34.
    const OptionCase cases[] = {
        {{}, false, {}, {}, {}, ""},
        {{"--help"}, true, {}, {}, {}, ""},
        {{"--config", "/etc/k.ini"}, false, "/etc/k.ini", {}, {}, ""},
        {{"--load", "a.kss", "b.csv", "--snapshot", "w.png"},
         false,
         {},
         {"a.kss", "b.csv"},
         "w.png",
         ""},
        {{"--load", "a.kss", "--config", "c.ini", "b.txt"},
         false,
         "c.ini",
         {"a.kss"},
         {},
         "unexpected argument b.txt (files follow --load)"},
        {{"--load"}, false, {}, {}, {}, "--load needs at least one file"},
        {{"--config"}, false, {}, {}, {}, "--config needs a value"},
        {{"--colour"}, false, {}, {}, {}, "unknown option --colour"},
        {{"a.kss"}, false, {}, {}, {}, "unexpected argument a.kss (files follow --load)"},
        {{"--chart", "35"}, false, {}, {}, {}, "--chart needs a channel from 0 to 34, not 35"},
        {{"--chart", "8x"}, false, {}, {}, {}, "--chart needs a channel from 0 to 34, not 8x"},
    };
    for (const OptionCase& c : cases) {
        const StartupOptions options = parseStartupOptions(c.arguments);
        // Only the first argument is traced, or "(none)" for the empty line, which is enough to
        // tell the cases apart in a failure message.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.configPath, c.config);
        EXPECT_EQ(options.loadFiles, c.load);
        EXPECT_EQ(options.snapshotPath, c.snapshot);
        EXPECT_EQ(options.error, c.error);
    }
    // chartChannel and timeAxis have no column in OptionCase, so they are checked on this line of
    // their own: --chart 8 is in range and --time-axis is a flag that takes no value.
    const StartupOptions chart =
        parseStartupOptions({"--load", "a.kss", "--chart", "8", "--time-axis", "--snapshot", "p"});
    EXPECT_EQ(chart.loadFiles, std::vector<std::string>{"a.kss"});
    EXPECT_EQ(chart.chartChannel, 8);
    EXPECT_TRUE(chart.timeAxis);
    EXPECT_EQ(chart.snapshotPath, "p");
}

// The arguments are the named file, the program's folder, the value of XDG_CONFIG_HOME (null when
// unset) and the home folder. A named file is the only candidate. Otherwise the order is program
// folder/conf.ini, then <xdg>/kavetra/conf.ini, falling back to <home>/.config when the XDG value
// is null or relative.
TEST(ConfigLocation, NamedFileAloneElseProgramFolderThenXdg) {
    using Paths = std::vector<fs::path>;
    EXPECT_EQ(configCandidates(fs::path("/tmp/mine.ini"), "/opt/k", "/x", "/home/op"),
              Paths{"/tmp/mine.ini"});
    EXPECT_EQ(configCandidates({}, "/opt/k", "/home/op/.cfg", "/home/op"),
              (Paths{"/opt/k/conf.ini", "/home/op/.cfg/kavetra/conf.ini"}));
    EXPECT_EQ(configCandidates({}, "/opt/k", nullptr, "/home/op"),
              (Paths{"/opt/k/conf.ini", "/home/op/.config/kavetra/conf.ini"}));
    // A relative XDG_CONFIG_HOME is ignored.
    EXPECT_EQ(configCandidates({}, "/opt/k", "cfg", "/home/op"),
              (Paths{"/opt/k/conf.ini", "/home/op/.config/kavetra/conf.ini"}));
}

class LoadConfiguration : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes that run in parallel apart, and
    // remove_all first clears anything a crashed run left behind.
    LoadConfiguration()
        : m_folder(fs::temp_directory_path() / ("kavetra-cfg-" + std::to_string(getpid()))) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "program");
        fs::create_directories(m_folder / "xdg" / "kavetra");
    }
    ~LoadConfiguration() override { fs::remove_all(m_folder); }
    // The temporary ofstream truncates the file and is closed at the end of the statement, so the
    // text is on disk before the next line reads it.
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path m_folder;
};

// The XDG file is read while it is the only one. Once the program-folder file exists it wins, even
// though the XDG file is still there.
TEST_F(LoadConfiguration, TheFirstFileThatExistsIsRead) {
    const std::vector<fs::path> candidates = {m_folder / "program" / "conf.ini",
                                              m_folder / "xdg" / "kavetra" / "conf.ini"};
    write(candidates[1], "TCP_SERVER=from-xdg\r\n");
    EXPECT_EQ(loadConfiguration(candidates).tcpServer, "from-xdg");
    write(candidates[0], "TCP_SERVER=beside-the-program\r\n");
    EXPECT_EQ(loadConfiguration(candidates).tcpServer, "beside-the-program");
}

// With several candidates and none of them existing, the result is plain defaults (for example
// screenshotButton on) and no problem. A single candidate that cannot be opened is reported with
// the system's error text, and an empty file is reported as empty.
TEST_F(LoadConfiguration, NoFileAnywhereIsTheNormalCaseAndANamedOneThatFailsIsReported) {
    const fs::path missing = m_folder / "program" / "conf.ini";
    const Configuration none = loadConfiguration({missing, m_folder / "xdg" / "x.ini"});
    EXPECT_TRUE(none.screenshotButton);
    EXPECT_TRUE(none.problems.empty());

    // A list of one path, which is what configCandidates gives for a named file, reports the
    // failure instead of passing over it silently.
    EXPECT_EQ(
        loadConfiguration({missing}).problems,
        std::vector<std::string>{missing.string() + ": No such file or directory, defaults used"});
    EXPECT_EQ(
        loadConfiguration({m_folder / "xdg"}).problems,
        std::vector<std::string>{(m_folder / "xdg").string() + ": Is a directory, defaults used"});
    const fs::path empty = m_folder / "empty.ini";
    write(empty, "");
    EXPECT_EQ(loadConfiguration({empty}).problems,
              std::vector<std::string>{empty.string() + " is empty"});
}

TEST(StartupSettings, ConfigurationReachesTheWindow) {
    MainWindow window;
    Configuration configuration = parseConfiguration(
        "IMAGE_PATH=/srv/Shots\r\nTCP_SERVER=Host\r\nTCP_PORT=8001\r\nSCREENSHOT=no\r\nbad\r\n",
        "conf.ini");
    window.applyConfiguration(configuration, "/opt/kavetra");
    // IMAGE_PATH gets a trailing slash, server and port are shown together in Label2, and
    // SCREENSHOT=no hides the record view's screenshot button.
    EXPECT_EQ(window.imageFolder(), "/srv/Shots/");
    EXPECT_EQ(window.findChild<QLabel*>("Label2")->text(), "[Host:8001]");
    EXPECT_FALSE(window.recordView()->screenshotButton()->isVisibleTo(&window));
    EXPECT_EQ(window.recordView()->statusText(), "conf.ini line 5: has no \"=\", line skipped");

    MainWindow defaults;
    // A default Configuration puts images in the program folder that is passed in (again with a
    // slash added) and keeps the screenshot button.
    defaults.applyConfiguration(Configuration{}, "/opt/kavetra");
    EXPECT_EQ(defaults.imageFolder(), "/opt/kavetra/");
    EXPECT_TRUE(defaults.recordView()->screenshotButton()->isVisibleTo(&defaults));
}

TEST(AboutWindow, OneModelessWindowWithTheVersionLine) {
    MainWindow window;
    window.show();
    AboutWindow* about = AboutWindow::showFor(&window);
    // A second showFor for the same main window returns the window already open instead of making
    // another.
    EXPECT_EQ(AboutWindow::showFor(&window), about);
    EXPECT_EQ(about->windowTitle(), "Info");
    EXPECT_EQ(about->size(), QSize(575, 357));
    EXPECT_FALSE(about->isModal());
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(about->findChild<QLabel*>("lblVersion")->text(), "Version 2.8    (17 Dec 2020)");
    EXPECT_EQ(about->findChild<QLabel*>("Label1")->text(), "KAVETRA Telemetry Decoder");
    EXPECT_EQ(about->findChild<QLabel*>("Label1")->font().pointSizeF(), 13.5);
    auto* picture = about->findChild<QLabel*>("Image1");
    EXPECT_EQ(picture->geometry(), QRect(272, 0, 300, 242));
    EXPECT_TRUE(picture->pixmap().toImage().isGrayscale());
    EXPECT_EQ(about->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(Shutdown, ClosingTheMainWindowEndsTheProgramWithTheAboutWindowOpen) {
    MainWindow window;
    window.show();
    AboutWindow::showFor(&window);
    // The close is queued with a zero timer so that it runs inside the event loop that exec starts
    // below.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    // A watchdog: if closing did not end the loop, this would.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    // exec returns 0 only if closing the main window quits the loop while the About window is
    // still open. The watchdog's 99 would make this fail instead of hanging.
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(Startup, VersionAndHelpNeedNoDisplay) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display variable and no platform set, --version and --help must answer before
    // anything needs a screen.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    for (const char* option : {"--version", "--help"}) {
        process.start(KAVETRA_APP_PATH, {option});
        ASSERT_TRUE(process.waitForFinished(10000)) << option;
        EXPECT_EQ(process.exitCode(), 0) << option;
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        // option is a const char*. Comparing it with a std::string compares the text, not the
        // pointer.
        if (option == std::string("--version")) {
            EXPECT_TRUE(output.startsWith("kavetra ")) << output.toStdString();
        } else {
            EXPECT_TRUE(output.contains("Usage: kavetra")) << output.toStdString();
        }
    }
}

TEST(Startup, EveryProgramTellsTheSameVersion) {
    struct Case {
        const char* program;
        const char* name;
    };
    // Each program must print exactly its own name, a space and the shared version; trimming drops
    // the newline.
    for (const Case& c :
         {Case{KAVETRA_APP_PATH, "kavetra"}, Case{KAVETRA_DECODE_PATH, "kavetra-decode"},
          Case{KAVETRA_REPLAY_PATH, "kavetra-replay"}}) {
        QProcess process;
        process.start(c.program, {"--version"});
        ASSERT_TRUE(process.waitForFinished(30000)) << c.name;
        EXPECT_EQ(process.exitCode(), 0) << c.name;
        EXPECT_EQ(
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(KAVETRA_VERSION)));
    }
}

// The start-up of an unattended picture: messages on standard error, never a box to click.
TEST(Startup, ASnapshotNeverWaitsForAClickAndItsStatusTellsAboutTheStart) {
    QTemporaryDir folder;
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* error; // in standard error; empty: nothing at all
    };
    // All cases write to the same path, and it is removed before each run, so the exists check
    // proves that this run wrote the picture.
    const QString picture = folder.filePath("w.png");
    // A missing configuration file or load file gives status 1 and names the file on standard
    // error, yet the picture is still taken. A plain snapshot gives 0 and no "kavetra:" message.
    const Case cases[] = {
        {{"--config", folder.filePath("none.ini"), "--snapshot", picture}, 1, "none.ini"},
        {{"--load", folder.filePath("missing.kss"), "--snapshot", picture}, 1, "missing.kss"},
        {{"--snapshot", picture}, 0, ""},
    };
    for (const Case& c : cases) {
        QFile::remove(picture);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window start without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // No conf.ini in the usual places, and the recent loads in a folder of the test's.
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        process.setProcessEnvironment(environment);
        process.start(KAVETRA_APP_PATH, c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000)) << c.error;
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.error;
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (*c.error != '\0') {
            EXPECT_TRUE(errors.contains(QLatin1String(c.error))) << errors.toStdString();
        } else {
            EXPECT_FALSE(errors.contains("kavetra:")) << errors.toStdString();
        }
        EXPECT_TRUE(QFile::exists(picture)) << c.error;
    }
}

TEST(Startup, AnUnknownOptionIsAUsageError) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(KAVETRA_APP_PATH, {"--frobnicate"});
    ASSERT_TRUE(process.waitForFinished(10000));
    // Status 2 marks a usage error, set apart from the 1 of a start that failed.
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("kavetra: unknown option --frobnicate\n"));
}

} // namespace
} // namespace kavetra
