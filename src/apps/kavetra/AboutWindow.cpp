/*
 * Builds the modeless Info window at fixed pixel positions: a title, a framed version line and the
 * satellite picture on a white background. showFor creates such a window only when the main window
 * has no direct AboutWindow child. It centres a new one over the main window and brings the window
 * to the front each time.
 */
#include "apps/kavetra/AboutWindow.h"

#include "apps/kavetra/Artwork.h"
#include "apps/kavetra/StartupOptions.h"
#include "ui/Fonts.h"

#include <QFrame>
#include <QLabel>

namespace kavetra {

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    // The size is fixed because the children are placed at set pixel positions, not in layouts.
    setFixedSize(575, 357);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFont(fonts::sansSerif(8.25));

    auto* title = new QLabel(QStringLiteral("KAVETRA Telemetry Decoder"), this);
    title->setObjectName(QStringLiteral("Label1"));
    title->setGeometry(8, 8, 257, 25);
    title->setFont(fonts::sansSerif(13.5));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(8, 96, 233, 41);
    frame->setFrameShape(QFrame::StyledPanel);

    auto* version = new QLabel(frame);
    version->setObjectName(QStringLiteral("lblVersion"));
    version->setGeometry(8, 16, 209, 17);
    version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    version->setText(QStringLiteral("Version %1    (%2)")
                         .arg(QLatin1String(programVersion), QLatin1String(releaseDate)));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(272, 0, 300, 242);
    // The picture is drawn at exactly the label's size, so it fills the label without scaling.
    picture->setPixmap(QPixmap::fromImage(satellitePicture(QSize(300, 242))));
}

} // namespace kavetra

namespace kavetra {

AboutWindow* AboutWindow::showFor(QWidget* mainWindow) {
    // Only direct children are searched, so an About window deeper in the main window's tree is
    // not reused.
    auto* about = mainWindow->findChild<AboutWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (about == nullptr) {
        // A child of the main window: it closes when the program ends, and a closed one is
        // gone, so that opening it again starts it afresh.
        about = new AboutWindow(mainWindow);
        about->setAttribute(Qt::WA_DeleteOnClose);
        // Centres the new window over the main window.
        about->move(mainWindow->geometry().center() - about->rect().center());
    }
    // A window that is already open is shown and brought to the front rather than opened a second
    // time.
    about->show();
    about->raise();
    about->activateWindow();
    return about;
}

} // namespace kavetra
