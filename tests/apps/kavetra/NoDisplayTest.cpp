// The window started where there is no display: one line that names what to do instead and exit
// status 1, never Qt's abort; a platform chosen by the caller still starts it.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace {

QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

} // namespace

TEST(NoDisplay, TheWindowSaysWhatToRunInsteadAndEndsWithStatusOne) {
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"--load", KAVETRA_EXAMPLES "/dump.txt", "--chart", "8"}}) {
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(KAVETRA_APP_PATH, arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith("kavetra: ")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("kavetra-station")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("QT_QPA_PLATFORM=offscreen")) << errors.toStdString();
    }
}

// The ways a caller names a platform without a display: the picture is taken.
TEST(NoDisplay, AChosenPlatformStillStartsTheWindow) {
    struct Case {
        const char* platform; // QT_QPA_PLATFORM, or empty
        QStringList arguments;
    };
    QTemporaryDir folder;
    const QString picture = folder.filePath("window.png");
    for (const Case& c : {Case{"offscreen", {}}, Case{"", {"-platform", "offscreen"}}}) {
        QProcessEnvironment environment = withoutDisplay();
        if (*c.platform != '\0') {
            environment.insert("QT_QPA_PLATFORM", c.platform);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(KAVETRA_APP_PATH, c.arguments + QStringList{"--snapshot", picture});
        ASSERT_TRUE(process.waitForFinished(60000)) << c.platform;
        EXPECT_EQ(process.exitCode(), 0)
            << c.platform << process.readAllStandardError().toStdString();
        EXPECT_TRUE(QFile::exists(picture)) << c.platform;
        QFile::remove(picture);
    }
}
