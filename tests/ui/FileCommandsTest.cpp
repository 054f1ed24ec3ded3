/*
 * Drives the window's file commands end to end through their menu actions. The file dialog and the
 * message box are replaced by lambdas that record what they were given. Each test writes synthetic
 * beacon files into a temporary folder, queues the dialog's answer with choose() and triggers an
 * action by object name or through window().actions(). It then checks the store, the shown record,
 * the chart, the status line and the recorded messages. The chooser reads m_nextChoice when the
 * action fires, and m_messages, m_filters and m_folders keep growing through a whole test unless a
 * test clears them.
 */
#include "support/WindowTestSupport.h"

#include "core/synthetic/SyntheticBeacons.h"
#include "ui/FileCommands.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>
#include <vector>

namespace kavetra {
namespace {

// One call to the messenger, kept so a test can check its icon, title and text after the command
// has returned.
struct Message {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class FileCommandsTest : public test::WindowTest {
protected:
    // Both hooks are set before any test body runs, so no real dialog or message box opens. The
    // chooser answers with whatever choose() last queued, and std::nullopt stands for Cancel.
    FileCommandsTest() {
        commands().setMessenger(
            [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
                m_messages.push_back({icon, title, text});
            });
        commands().setChooser(
            [this](const QString& filter, const QString& folder) -> std::optional<QStringList> {
                m_filters.append(filter);
                m_folders.append(folder);
                return m_nextChoice;
            });
    }

    FileCommands& commands() { return *window().fileCommands(); }
    QString path(const QString& name) const { return m_folder.filePath(name); }
    // Creates or truncates the file in the temporary folder and returns its full path. A failed
    // open is only a non-fatal expectation, so the test goes on and nothing is written.
    QString write(const QString& name, const std::string& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    // Reads the whole file back. Tests compare this with freshly generated bytes to show that an
    // input was left unchanged.
    QByteArray read(const QString& file) {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        return in.readAll();
    }
    // `command`: the menu command's traditional object name.
    void choose(std::optional<QStringList> files, const char* command) {
        // Queued before the trigger because the chooser lambda reads m_nextChoice synchronously
        // while the action runs.
        m_nextChoice = std::move(files);
        // The name must match an action's object name exactly, because findChild returns null
        // otherwise.
        window().findChild<QAction*>(QLatin1String(command))->trigger();
    }
    // Packets RX of every record: the synthetic files count them up from 1200 in each file.
    std::vector<double> packetsReceived() {
        std::vector<double> values;
        // Records are numbered from 1 to recordCount(), and channelValues[1] is the Packets RX
        // column.
        for (int n = 1; n <= state().store.recordCount(); ++n) {
            values.push_back(state().store.recordAt(n).channelValues[1]);
        }
        return values;
    }

    // QTemporaryDir removes the folder and its contents when the fixture is destroyed, so each
    // test starts with an empty folder.
    QTemporaryDir m_folder;
    // Empty means the dialog was cancelled.
    std::optional<QStringList> m_nextChoice;
    QStringList m_filters;
    // The starting folder each chooser call was given, in call order.
    QStringList m_folders;
    std::vector<Message> m_messages;
};

// The dialog returns b, c, a, but the files are read as a, b, c. The packet counts 1200, then 1200
// 1201, then 1200 1201 1202 show dumps of one, two and three blocks in that order. currentPath
// ends on c, the last file read, and the view starts at record 1 of 1 + 2 + 3 = 6.
TEST_F(FileCommandsTest, FilesAreReadInSortedOrderAndTheViewFollowsEachReader) {
    const QString a = write("a.txt", synthetic::textDump(1));
    const QString b = write("b.txt", synthetic::textDump(2));
    const QString c = write("c.txt", synthetic::textDump(3));
    choose(QStringList{b, c, a}, "MenuFileOpen");
    EXPECT_EQ(m_filters.back(), "Text Files (*.txt);;All Files (*)");
    EXPECT_EQ(packetsReceived(), (std::vector<double>{1200, 1200, 1201, 1200, 1201, 1202}));
    EXPECT_EQ(state().currentPath, c.toStdString());
    EXPECT_EQ(view().statusText(), "3 files read: 6 blocks, 0 cut short, 0 not stored");
    EXPECT_EQ(counter(), "#1 / 6");
    EXPECT_EQ(view().navigatorMaximum(), 6);
    EXPECT_EQ(box(1)->text(), "1200"); // record 1
    EXPECT_EQ(frameCaption(), "Boot Count");
    EXPECT_EQ(lamp(1), QColor(192, 192, 192)); // a text dump: no flags
    EXPECT_EQ(state().selectedChannel, 0);     // the text reader selects nothing
    EXPECT_TRUE(m_messages.empty());
}

// After a KISS or a SatNOGS load, channel 15 is selected. Its selector is checked, its box is
// tinted (255, 255, 192) and the frame caption reads Unique MSSI. Lamp 1 turns green, whereas a
// text dump leaves it grey.
TEST_F(FileCommandsTest, KissAndSatnogsSelectTheUniqueMssiChannel) {
    const QString log = write("2020-12-18_kavetra.kss", synthetic::kissLog(5));
    choose(QStringList{log}, "MnuOpenKISSFile");
    EXPECT_EQ(m_filters.back(), "KISS Files (*.kss);;All Files (*)");
    EXPECT_EQ(state().store.recordCount(), 5);
    EXPECT_EQ(counter(), "#1 / 5");
    EXPECT_EQ(box(1)->text(), "1200");
    EXPECT_EQ(state().selectedChannel, 15);
    EXPECT_TRUE(selector(15)->isChecked());
    EXPECT_EQ(box(15)->palette().color(QPalette::Base), QColor(255, 255, 192));
    EXPECT_EQ(frameCaption(), "Unique MSSI");
    EXPECT_EQ(lamp(1), QColor(0, 255, 0));

    // A new load starts at its first record, wherever the last one stood.
    view().moveNavigator(4);
    const QString csv = write("kavetra-99871.csv", synthetic::satnogsCsv(3));
    choose(QStringList{csv}, "MnuOpenServerLog");
    // This filter shows only CSV names containing 99871, which is why the input is named
    // kavetra-99871.csv.
    EXPECT_EQ(m_filters.back(), "Log Files (*99871*.csv);;All Files (*)");
    EXPECT_EQ(state().store.recordCount(), 3);
    EXPECT_EQ(counter(), "#1 / 3");
    EXPECT_EQ(box(1)->text(), "1200");
    EXPECT_EQ(frameCaption(), "Unique MSSI");
    // No input file is ever written: LF line ends are the reader's business.
    EXPECT_EQ(read(csv), QByteArray::fromStdString(synthetic::satnogsCsv(3)));
}

// Cancel in any of the three commands reloads the last chosen KISS log with the KISS reader. The
// view comes back at record 3 of 4 with channel 8 still selected, the same value, the same receive
// time label and an unchanged chart.
TEST_F(FileCommandsTest, CancelInAnyCommandShowsTheLastLoadAsItWasRead) {
    const QString log = write("day.kss", synthetic::kissLog(4));
    // Made by a second call to the generator, so the closing comparison shows that the log on disk
    // was never rewritten.
    const std::string bytes = synthetic::kissLog(4);
    choose(QStringList{log}, "MnuOpenKISSFile");
    ASSERT_EQ(state().store.recordCount(), 4);
    view().moveNavigator(3);
    selector(8)->click();
    // Captured after moving to record 3 and choosing channel 8; each cancel must restore exactly
    // this text.
    const QString shown = box(1)->text();

    // Each cancelled dialog, in whichever command, reads the KISS log as a KISS log again:
    // another reader would take it for a text dump or a CSV export.
    for (const char* command : {"MnuOpenKISSFile", "MenuFileOpen", "MnuOpenServerLog"}) {
        choose(std::nullopt, command);
        EXPECT_EQ(state().store.recordCount(), 4) << command;
        EXPECT_EQ(counter(), "#3 / 4") << command;
        EXPECT_EQ(box(1)->text(), shown) << command;
        // Only the first 19 characters of synthetic::receiveTime(2) are compared with the label.
        EXPECT_EQ(label("Label5")->text().toStdString(), synthetic::receiveTime(2).substr(0, 19))
            << command;
        EXPECT_EQ(frameCaption(), "Battery Voltage (mV)") << command;
        EXPECT_EQ(chart().rowCount(), 4) << command;
        EXPECT_EQ(chart().currentRecord(), 3) << command;
    }
    EXPECT_EQ(read(log), QByteArray::fromStdString(bytes));
    EXPECT_TRUE(m_messages.empty());
}

// With no earlier load, Cancel clears everything. The three appended records leave the store and
// the chart, the counter and the three clock labels go blank, no series stays charted and lamp 1
// is grey again.
TEST_F(FileCommandsTest, CancellingTheFirstDialogLeavesAnEmptyConsistentView) {
    appendMany(3);
    // Charts the appended records without a file load, so the cancel has a non-empty chart to
    // clear.
    view().updateAfterBeaconFile();
    ASSERT_EQ(chart().rowCount(), 3);
    choose(std::nullopt, "MnuOpenKISSFile");
    EXPECT_EQ(state().store.recordCount(), 0);
    EXPECT_EQ(box(0)->text(), "");
    EXPECT_EQ(counter(), "");
    for (const char* clock : {"Label4", "Label5", "Label8"}) {
        EXPECT_EQ(label(clock)->text(), "") << clock;
    }
    EXPECT_EQ(chart().rowCount(), 0);
    EXPECT_EQ(chart().seriesCount(), 0);
    EXPECT_EQ(frameCaption(), "");
    EXPECT_EQ(lamp(1), QColor(192, 192, 192));
}

// The choice's result text is counted as the folder followed by one NUL and one name per file.
// Exactly 2048 characters are still read; one character more is refused before any file is opened.
TEST_F(FileCommandsTest, MoreThan2048CharactersOfChoiceReadNothing) {
    // Result text: the folder, then a NUL and a name per file.
    const QString folder = m_folder.path();
    // Writes one-beacon files whose names make the folder length plus, for each file, 1 + name
    // length add up to exactly total.
    auto names = [&](int total) {
        // Pieces of about 100 characters (a NUL and a name) that add up exactly.
        const int remaining = total - static_cast<int>(folder.size());
        // Ceiling of remaining / 101, so no piece is longer than 101 characters. Example: with a
        // 48-character folder, total 2048 leaves 2000, and count = 2100 / 101 = 20 pieces.
        const int count = (remaining + 100) / 101;
        QStringList files;
        int length = static_cast<int>(folder.size());
        for (int k = 0; k < count; ++k) {
            // Spreads the remainder one character at a time over the first pieces, so pieces
            // differ by at most one and sum to remaining. In the example 2000 / 20 = 100 with
            // remainder 0, so every piece is 100.
            const int piece = remaining / count + (k < remaining % count ? 1 : 0);
            // A zero-padded three-digit index plus a dash, for example 007-, keeps the names
            // distinct and in creation order.
            QString name = QStringLiteral("%1-").arg(k, 3, 10, QLatin1Char('0'));
            // The x padding is piece minus 1 for the NUL, minus the 4-character prefix and minus 4
            // for .kss. For a piece of 100 that gives 91 x's and a 99-character name.
            name += QString(piece - 1 - static_cast<int>(name.size()) - 4, QLatin1Char('x'));
            name += QStringLiteral(".kss");
            files.append(write(name, synthetic::kissLog(1)));
            length += 1 + static_cast<int>(name.size());
        }
        EXPECT_EQ(length, total);
        return files;
    };
    // Each file holds one beacon, so the record count must equal the file count.
    const QStringList fits = names(2048);
    choose(fits, "MnuOpenKISSFile");
    EXPECT_EQ(state().store.recordCount(), fits.size());
    EXPECT_TRUE(m_messages.empty());

    // Removed so that only the second, one-character-longer set exists when the refused choice is
    // made.
    for (const QString& file : fits) {
        QFile::remove(file);
    }
    // The refused choice leaves the store empty and gives a single message with no icon.
    choose(names(2049), "MnuOpenKISSFile");
    EXPECT_EQ(state().store.recordCount(), 0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "Es wurden zu viele Dateien ausgewählt!");
    EXPECT_EQ(m_messages[0].title, "KAVETRA Telemetry Decoder");
    EXPECT_EQ(m_messages[0].icon, QMessageBox::NoIcon);
}

// Each command stops at the missing b.kss and names it in one message. currentPath is left on that
// path, and the failed open creates no file.
TEST_F(FileCommandsTest, AMissingFileEndsTheCommandWithAMessageTheFilesBeforeItStay) {
    const QString a = write("a.kss", synthetic::kissLog(2));
    const QString c = write("c.kss", synthetic::kissLog(3));
    for (const char* command : {"MnuOpenKISSFile", "MnuOpenServerLog", "MenuFileOpen"}) {
        m_messages.clear();
        // Given as c, b, a but read in sorted order: a first, then b fails, so c is never reached.
        choose(QStringList{c, path("b.kss"), a}, command);
        ASSERT_EQ(m_messages.size(), 1u) << command;
        EXPECT_TRUE(m_messages[0].text.contains(path("b.kss"))) << command;
        EXPECT_EQ(state().currentPath, path("b.kss").toStdString());
        EXPECT_FALSE(QFile::exists(path("b.kss"))); // nothing is created
    }
    m_messages.clear();
    choose(QStringList{c, path("b.kss"), a}, "MnuOpenKISSFile");
    // Two records, so the final load kept what a.kss gave before the failure and never read c.kss.
    EXPECT_EQ(state().store.recordCount(), 2); // a.kss only
}

TEST_F(FileCommandsTest, AFailingTextDumpBetweenTwoGoodOnesShowsItsMessageAndTheRestIsRead) {
    const QString a = write("a.txt", synthetic::textDump(1));
    // One block header with a boot count and nothing else, so the text reader stops this block
    // partway and raises error 3.
    const QString b = write("b.txt", "AIS:\r\n\tBoot count: 9\r\n");
    const QString c = write("c.txt", synthetic::textDump(2));
    choose(QStringList{a, b, c}, "MenuFileOpen");
    ASSERT_EQ(m_messages.size(), 1u);
    // Reader errors come with the Critical icon, unlike the icon-less message for a too-long
    // choice.
    EXPECT_EQ(m_messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(m_messages[0].text.startsWith("The following error occured: \nError # 3\n"))
        << m_messages[0].text.toStdString();
    // a, the unfinished block of b, then c.
    EXPECT_EQ(state().store.recordCount(), 4);
    EXPECT_EQ(counter(), "#1 / 4");
}

// a.kss has 10003 beacons for a store of 10000, so 3 are dropped and b.kss is not opened. A single
// message reports both.
TEST_F(FileCommandsTest, AFullStoreStopsReadingWithOneMessage) {
    const QString big = write("a.kss", synthetic::kissLog(10003));
    const QString next = write("b.kss", synthetic::kissLog(1));
    choose(QStringList{big, next}, "MnuOpenKISSFile");
    EXPECT_EQ(state().store.recordCount(), 10000);
    EXPECT_EQ(counter(), "#1 / 10000");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text,
              QStringLiteral("The store is full: it holds 10000 records. 3 beacons of %1 were "
                             "not loaded. 1 more chosen file(s) were not read.")
                  .arg(big));
    // currentPath stays on the file that filled the store, not on the unread b.kss.
    EXPECT_EQ(state().currentPath, big.toStdString());
}

// Export names come from currentPath. A .csv input gets -decoded added before the extension, while
// a .kss input simply gets .csv, as the decimal-separator test shows. The report takes the input's
// base name with .tlm.
TEST_F(FileCommandsTest, ExportsAreNamedAfterTheFileOpenedLast) {
    const QString csvInput = write("kavetra-99871.csv", synthetic::satnogsCsv(2));
    choose(QStringList{csvInput}, "MnuOpenServerLog");
    window().actions().writeCsvFile->trigger();
    // Never over the input it was made from.
    const QString decoded = path("kavetra-99871-decoded.csv");
    EXPECT_EQ(view().statusText(), decoded + " has been written");
    EXPECT_EQ(read(csvInput), QByteArray::fromStdString(synthetic::satnogsCsv(2)));
    const QByteArray table = read(decoded);
    EXPECT_TRUE(table.startsWith("time;Boot Count;Packets RX;"));
    // Three CRLF-ended lines: the header and one line for each of the two records.
    EXPECT_EQ(table.count("\r\n"), 3);

    window().actions().writeTlmFile->trigger();
    EXPECT_EQ(view().statusText(), path("kavetra-99871.tlm") + " has been written");
    const QByteArray report = read(path("kavetra-99871.tlm"));
    EXPECT_TRUE(report.startsWith("KAVETRA Telemetry Decoder"));
    EXPECT_EQ(report.count("\r\n"), 20);
}

// Channel 8 is set to 7.5 and written with two decimals and the given comma, between semicolon
// field separators.
TEST_F(FileCommandsTest, ExportsUseTheDecimalSeparatorTheyAreGiven) {
    append().channelValues[8] = 7.5;
    // currentPath is set by hand, so the export name x.csv follows from it without any load.
    state().currentPath = path("x.kss").toStdString();
    commands().setDecimalSeparator(",");
    window().actions().writeCsvFile->trigger();
    EXPECT_TRUE(read(path("x.csv")).contains(";7,50;"));
}

// With nothing loaded, currentPath becomes the relative kavetra.csv. The table then holds only its
// header row, and the report is named kavetra.tlm.
TEST_F(FileCommandsTest, WithNothingOpenedTheExportsTakeDefaultNamesInTheWorkingFolder) {
    const QString before = QDir::currentPath();
    // The working folder is switched only for the two exports and restored before any check runs.
    QDir::setCurrent(m_folder.path());
    window().actions().writeCsvFile->trigger();
    window().actions().writeTlmFile->trigger();
    QDir::setCurrent(before);
    EXPECT_EQ(state().currentPath, "kavetra.csv");
    EXPECT_EQ(read(path("kavetra.csv")), "time;Boot Count;Packets RX;Packets TX;Latest RSSI;Bit "
                                         "Corrections;Byte Corrections;Boot Count;Uptime;Battery "
                                         "Voltage;Cell Balance;Battery Current;PV Power;"
                                         "Temperature;PA Temperature;Boot Count;Unique MSSI;State;"
                                         "Bdot X;Bdot Y;Bdot Z;3.3 Voltage;PV Power;CRC OK;MMSI;"
                                         "Lon. E;Lat. N;Lon. E;Lat. N;MMSI;CRC OK;Unique MSSI;"
                                         "Boot Count;Gyro X;Gyro Y;Gyro Z;\r\n");
    EXPECT_EQ(view().statusText(), "kavetra.tlm has been written");
    EXPECT_TRUE(QFile::exists(path("kavetra.tlm")));
}

// The CSV name follows from currentPath (day.kss becomes day.csv) inside a folder that does not
// exist, so the write fails. The message names the target, and the status line and currentPath
// keep their earlier values.
TEST_F(FileCommandsTest, AnExportThatCannotBeWrittenSaysSoAndChangesNothingElse) {
    append();
    state().currentPath = path("missing-folder/day.kss").toStdString();
    view().setStatusText("before");
    window().actions().writeCsvFile->trigger();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.contains(path("missing-folder/day.csv")));
    EXPECT_EQ(view().statusText(), "before");
    EXPECT_EQ(state().currentPath, path("missing-folder/day.kss").toStdString());
}

// The replacement chooser runs while the KISS command is in progress. It notes whether other file
// actions are enabled and starts a text import directly. Only one filter gets logged, so the
// nested import never reached a dialog, and the two-record KISS log is what ends up loaded.
TEST_F(FileCommandsTest, NoOtherFileCommandStartsWhileOneRuns) {
    const QString log = write("day.kss", synthetic::kissLog(2));
    bool enabledMeanwhile = true;
    commands().setChooser([&](const QString& filter, const QString&) -> std::optional<QStringList> {
        m_filters.append(filter);
        enabledMeanwhile = window().actions().openTextFile->isEnabled() ||
                           window().actions().writeCsvFile->isEnabled();
        commands().importFiles(ImportCommand::TextFile); // as if its menu item were chosen
        return QStringList{log};
    });
    window().actions().openKissFile->trigger();
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_EQ(m_filters.size(), 1);
    EXPECT_EQ(state().store.recordCount(), 2);
    // Once the command ends, the actions are enabled again, Exit among them.
    EXPECT_TRUE(window().actions().openTextFile->isEnabled());
    EXPECT_TRUE(window().actions().exit->isEnabled());
}

// loadFiles picks a reader for each file from its extension. The .txt and .kss files give 2 + 3 =
// 5 records, and c.dat is reported by name. currentPath ends on b-dump.txt, which sorts after
// a-day.kss.
TEST_F(FileCommandsTest, LoadReadsEachFileByItsExtension) {
    const QString dump = write("b-dump.txt", synthetic::textDump(2));
    const QString log = write("a-day.kss", synthetic::kissLog(3));
    window().loadFiles({dump, log, path("c.dat")});
    EXPECT_EQ(state().store.recordCount(), 5);
    EXPECT_EQ(state().currentPath, dump.toStdString());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].text.contains("c.dat"));
}

// Three Bdot series charted over the KISS data give way, after a text load, to the single Boot
// Count series over the dump's two records.
TEST_F(FileCommandsTest, ALoadChartsOnlyRecordsOfTheStore) {
    const QString log = write("day.kss", synthetic::kissLog(4));
    choose(QStringList{log}, "MnuOpenKISSFile");
    view().chartBdot(17, 18, 19); // as a Shift-click on Bdot Y does
    ASSERT_EQ(chart().seriesCount(), 3);
    // A text dump afterwards: channel 0 alone, of the dump's records.
    const QString dump = write("dump.txt", synthetic::textDump(2));
    choose(QStringList{dump}, "MenuFileOpen");
    ASSERT_EQ(chart().seriesCount(), 1);
    EXPECT_EQ(chart().legendText(0), "Boot Count");
    EXPECT_EQ(chart().rowCount(), 2);
    EXPECT_EQ(chart().seriesValues(0).size(), 2);
    EXPECT_EQ(frameCaption(), "Boot Count");
}

// Each case writes its file, opens it with one command and checks only the start of the status
// line. For the SatNOGS case, only the beacon count is fixed.
TEST_F(FileCommandsTest, TheStatusLineSumsUpEachLoad) {
    struct Case {
        const char* command;
        QString name;
        std::string bytes;
        const char* summary;
    };
    // A frame that is no beacon (a KISS frame of the wrong length) between two beacons.
    const std::string odd = synthetic::kissLog(1) + "\xC0\x00\x01\x02\xC0" + synthetic::kissLog(1);
    const Case cases[] = {
        // The receive timestamps between the beacons are no fault of the file.
        {"MnuOpenKISSFile", "a.kss", synthetic::kissLog(3),
         "1 file read: 3 beacons, 0 cut short, 0 frames not beacons, 0 not stored"},
        {"MnuOpenKISSFile", "b.kss", odd,
         "1 file read: 2 beacons, 0 cut short, 1 frame not a beacon, 0 not stored"},
        // A KISS log opened as a SatNOGS export: no beacon, and the user is told so (the
        // lines of garbage it makes are all cut short).
        {"MnuOpenServerLog", "c.kss", synthetic::kissLog(2), "1 file read: 0 beacons, "},
        {"MenuFileOpen", "d.txt", synthetic::textDump(2),
         "1 file read: 2 blocks, 0 cut short, 0 not stored"},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so each load replaces the one before it.
        choose(QStringList{write(c.name, c.bytes)}, c.command);
        EXPECT_TRUE(view().statusText().startsWith(c.summary))
            << c.name.toStdString() << ": " << view().statusText().toStdString();
    }
}

// Each command's first dialog starts at an empty folder. After a KISS choice in kiss/, the next
// KISS dialog starts there, whatever the text command chose in between.
TEST_F(FileCommandsTest, DialogsOpenWhereTheirCommandLastChoseAndRecentLoadsCanBeReadAgain) {
    QDir(m_folder.path()).mkpath("kiss");
    QDir(m_folder.path()).mkpath("text");
    const QString log = write("kiss/day.kss", synthetic::kissLog(2));
    const QString dump = write("text/dump.txt", synthetic::textDump(3));
    choose(QStringList{log}, "MnuOpenKISSFile");
    choose(QStringList{dump}, "MenuFileOpen");
    choose(std::nullopt, "MnuOpenKISSFile");
    EXPECT_EQ(m_folders, (QStringList{"", "", path("kiss")}));

    // Kept in the settings: a new window finds them.
    std::vector<FileCommands::RecentLoad> loads = commands().recentLoads();
    // Two entries: the cancelled dialog added none, and the newest comes first.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].caption(), "dump.txt (text)");
    EXPECT_EQ(loads[1].caption(), "day.kss (KISS)");
    EXPECT_EQ(loads[1].files, QStringList{log});

    auto* recent = window().findChild<QMenu*>("MnuOpenRecent");
    ASSERT_NE(recent, nullptr);
    // The menu is filled on aboutToShow, so the signal is emitted by hand before its actions are
    // counted.
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 2);
    // The menu actions follow the recentLoads() order, so index 1 is the KISS log. Reading it
    // again moves it to the front.
    recent->actions()[1]->trigger(); // the KISS log, read as a KISS log
    EXPECT_EQ(state().store.recordCount(), 2);
    EXPECT_EQ(commands().recentLoads()[0].caption(), "day.kss (KISS)");

    // No more than eight, the newest first, none twice.
    for (int k = 0; k < 10; ++k) {
        choose(QStringList{write(QStringLiteral("%1.kss").arg(k), synthetic::kissLog(1))},
               "MnuOpenKISSFile");
    }
    // 9.kss chosen again stays a single entry at the front. The ten new loads plus the two earlier
    // ones are cut to the newest eight.
    choose(QStringList{path("9.kss")}, "MnuOpenKISSFile");
    loads = commands().recentLoads();
    ASSERT_EQ(loads.size(), 8u);
    EXPECT_EQ(loads[0].caption(), "9.kss (KISS)");
    EXPECT_EQ(loads[1].caption(), "8.kss (KISS)");
}

// Both dropped files are read in sorted order: first a.kss with 1200 to 1202, then the dump's 1200
// and 1201. The recent entry is captioned with the first file and the number of the rest.
TEST_F(FileCommandsTest, FilesDroppedOnTheWindowAreReadByTheirExtensionsInOrder) {
    const QString dump = write("b.txt", synthetic::textDump(2));
    const QString log = write("a.kss", synthetic::kissLog(3));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dump), QUrl::fromLocalFile(log)});
    window().show();
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    // The enter event is accepted only because the data carries local file URLs.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &drop);
    // The records are waited for with eventually() rather than checked at once, so the drop may
    // finish reading after sendEvent returns.
    ASSERT_TRUE(eventually([this] { return state().store.recordCount() == 5; }));
    EXPECT_EQ(packetsReceived(), (std::vector<double>{1200, 1201, 1202, 1200, 1201}));
    EXPECT_EQ(commands().recentLoads().at(0).caption(), "a.kss and 1 more");

    // A drag without local files is refused.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(QPoint(300, 300), Qt::CopyAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
} // namespace kavetra
