/*
 * Exercises the window's screenshot button and ScreenshotCommand's static helpers inside a
 * temporary folder holding a bin directory and an image folder named "shots; a b". The fixture
 * puts that bin directory first on PATH and records message-box calls instead of showing dialogs.
 * It also sets the current path so the image is named after the opened log. PATH is restored when
 * each test ends. The tests cover an external converter, the in-program PNG conversion when no
 * converter runs, a failed conversion and the BMP-to-PNG name mapping, a missing image folder, and
 * the default name when nothing was opened.
 */
#include "support/WindowTestSupport.h"

#include "ui/ScreenshotCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

namespace kavetra {
namespace {

class ScreenshotCommandTest : public test::WindowTest {
protected:
    // Keeps the original PATH so the destructor can put it back.
    ScreenshotCommandTest() : m_path(qgetenv("PATH")) {
        // Each message is recorded with its icon and title, so tests can count messages and read
        // their text.
        window().screenshotCommand()->setMessenger(
            [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
                m_icon = icon;
                m_title = title;
                m_messages.append(text);
            });
        QDir(m_folder.path()).mkpath("bin");
        // The semicolon and spaces in the folder name make the converter test show that the path
        // arrives as one argument, which would not happen if a shell split the command line.
        QDir(m_folder.path()).mkpath("shots; a b");
        window().screenshotCommand()->setImageFolder(m_folder.filePath("shots; a b") + "/");
        state().currentPath = "/logs/2020-12-17_kavetra.kss";
        // Prepending the bin folder with ':' makes a converter installed there the first one
        // found.
        qputenv("PATH", m_folder.filePath("bin").toLocal8Bit() + ":" + m_path);
        window().show();
    }
    ~ScreenshotCommandTest() override { qputenv("PATH", m_path); }

    // A stand-in converter that writes its arguments, one per line.
    void installConverter() {
        const QString script = m_folder.filePath("bin/nconvert");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes the arguments to a .part file and then renames it, so
        // converterArguments never sees a half-written file.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                   m_folder.filePath("arguments.txt").toLocal8Bit() + ".part\"\nmv \"" +
                   m_folder.filePath("arguments.txt").toLocal8Bit() + ".part\" \"" +
                   m_folder.filePath("arguments.txt").toLocal8Bit() + "\"\n");
        file.close();
        // Owner execute permission is needed for the script to run at all.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList converterArguments() {
        QElapsedTimer waited;
        waited.start();
        QFile file(m_folder.filePath("arguments.txt"));
        // The converter runs as a separate process, so this polls every 20 ms for up to 10 s. If
        // the file never appears, the open below fails the test.
        while (!file.exists() && waited.elapsed() < 10000) {
            QThread::msleep(20);
        }
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Skipping empty parts drops the empty entry after the final newline.
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The image is named after the current log, with a .bmp extension in the image folder.
    QString bmp() const { return m_folder.filePath("shots; a b/2020-12-17_kavetra.bmp"); }
    void controlsShown() {
        EXPECT_TRUE(view().styleBox()->isVisible());
        EXPECT_TRUE(view().screenshotButton()->isVisible());
        EXPECT_TRUE(view().navigator()->isVisible());
    }

    QByteArray m_path;
    QTemporaryDir m_folder;
    QStringList m_messages;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QString m_title;
};

TEST_F(ScreenshotCommandTest, SavesTheClientAreaAndHandsItToTheConverterWithoutAShell) {
    installConverter();
    view().screenshotButton()->click();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(view().statusText(), bmp() + " converted and saved");
    // The BMP path, with its semicolon and spaces, must arrive as one single final argument.
    EXPECT_EQ(converterArguments(),
              (QStringList{"-out", "png", "e-colors", "256", "-quiet", "-D", bmp()}));
    const QImage picture(bmp(), "BMP");
    // The saved picture has the client area's fixed size of 727 × 679.
    EXPECT_EQ(picture.size(), QSize(727, 679));
    controlsShown();
}

TEST_F(ScreenshotCommandTest, WithoutTheConverterTheProgramMakesThe256ColourPngItself) {
    // A converter path that does not exist forces the in-program conversion.
    window().screenshotCommand()->setConverter(m_folder.filePath("bin/no-such-converter"));
    appendMany(3);
    view().updateAfterBeaconFile();
    view().screenshotButton()->click();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(view().statusText(), bmp() + " converted and saved");
    EXPECT_FALSE(QFile::exists(bmp())); // deleted, as the converter's -D would
    const QString png = m_folder.filePath("shots; a b/2020-12-17_kavetra.png");
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The eight-byte PNG file signature.
    EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QImage picture(png);
    EXPECT_EQ(picture.size(), QSize(727, 679));
    // Qt reports a colour count of 0 for images without a palette, so a count from 1 to 256 means
    // an indexed picture.
    EXPECT_LE(picture.colorCount(), 256);
    EXPECT_GT(picture.colorCount(), 0); // a palette picture
    controlsShown();
}

TEST_F(ScreenshotCommandTest, OnlyWhenBothWaysFailTheUserIsTold) {
    // A BMP that cannot be read back cannot be converted here either: it stays.
    const QString broken = m_folder.filePath("broken.bmp");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // A failed conversion returns false, leaves the BMP in place and creates no PNG.
    EXPECT_FALSE(ScreenshotCommand::convertToPng(broken));
    EXPECT_TRUE(QFile::exists(broken));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("broken.png")));

    struct Case {
        const char* bmp;
        const char* png;
    };
    // The last extension of the file name is replaced by .png, and .png is appended when there is
    // none. Dots in folder names are left alone: "/s.d/a.b.bmp" becomes "/s.d/a.b.png".
    for (const Case& c :
         {Case{"/s/a.bmp", "/s/a.png"}, Case{"/s/x.csv", "/s/x.png"},
          Case{"/s/kavetra", "/s/kavetra.png"}, Case{"/s.d/a.b.bmp", "/s.d/a.b.png"}}) {
        EXPECT_EQ(ScreenshotCommand::pngPathFor(c.bmp), c.png);
    }
}

TEST_F(ScreenshotCommandTest, AFolderThatDoesNotExistIsNamedAndTheProgramGoesOn) {
    // Ends in '/' like the folder the fixture sets, so the message must contain the folder exactly
    // as given.
    const QString missing = m_folder.filePath("no-such-folder") + "/";
    window().screenshotCommand()->setImageFolder(missing);
    view().setStatusText("before");
    view().screenshotButton()->click();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(missing)) << m_messages[0].toStdString();
    // When the save fails, the status line keeps its earlier text.
    EXPECT_EQ(view().statusText(), "before");
    controlsShown();
}

TEST_F(ScreenshotCommandTest, WithNothingOpenedTheNameIsTheDefaultAndStays) {
    state().currentPath.clear();
    view().screenshotButton()->click();
    // Converted here (no converter on the path): the BMP became a PNG of the same name.
    EXPECT_TRUE(QFile::exists(m_folder.filePath("shots; a b/kavetra.png")));
    // Clicking with no log opened leaves the current path set to the default name.
    EXPECT_EQ(state().currentPath, "kavetra.kss");
}

} // namespace
} // namespace kavetra
