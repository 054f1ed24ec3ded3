/*
 * Takes a screenshot of the record view. It hides the controls that only operate the window, grabs
 * the view and writes the grab as a BMP. It then restores the controls and starts the external
 * converter detached. If the converter cannot be started, the conversion to PNG is done
 * in-process. Failures are reported through the messenger and successes through the status line.
 */
#include "ui/ScreenshotCommand.h"

#include "core/export/OutputPath.h"
#include "live/LocalPath.h"
#include "ui/RecordView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>

#include <array>

namespace kavetra {

ScreenshotCommand::ScreenshotCommand(ProgramState& state, RecordView& view, QObject* parent)
    : QObject(parent), m_state(state), m_view(view), m_messenger(messageBoxes(&view)) {}

void ScreenshotCommand::take() {
    // The picture shows the window without the controls that only work it.
    const std::array<QWidget*, 3> controls = {m_view.styleBox(), m_view.screenshotButton(),
                                              m_view.navigator()};
    std::array<bool, 3> wasVisible{};
    for (size_t k = 0; k < controls.size(); ++k) {
        wasVisible[k] = controls[k]->isVisible();
        controls[k]->hide();
    }
    // Lets the hiding take effect before the grab, so the hidden controls do not appear in the
    // picture.
    QCoreApplication::processEvents();

    const QString bmp = displayPath(screenshotPath(localPath(m_imageFolder), m_state.currentPath));
    const QPixmap picture = m_view.grab();
    QFile file(bmp);
    const bool saved =
        file.open(QIODevice::WriteOnly) && picture.toImage().save(&file, "BMP") && file.flush();
    // Read before close, so the reason belongs to the step that failed.
    const QString reason = file.errorString();
    file.close();
    // Visibility is restored before any message box, whether or not the save worked.
    for (size_t k = 0; k < controls.size(); ++k) {
        controls[k]->setVisible(wasVisible[k]);
    }
    if (!saved) {
        m_messenger(QMessageBox::Warning, programTitle,
                    QStringLiteral("The screenshot could not be saved in the folder %1: %2")
                        .arg(m_imageFolder, reason));
        return;
    }
    m_view.setStatusText(bmp + QStringLiteral(" saved"));

    // No shell between: a name with blanks or shell characters stays one argument.
    const QStringList arguments = {QStringLiteral("-out"),
                                   QStringLiteral("png"),
                                   QStringLiteral("e-colors"),
                                   QStringLiteral("256"),
                                   QStringLiteral("-quiet"),
                                   QStringLiteral("-D"),
                                   bmp};
    // startDetached does not wait for the converter, so the status reports success as soon as it
    // starts. The in-process conversion runs only when it cannot be started.
    if (QProcess::startDetached(m_converter, arguments) || convertToPng(bmp)) {
        m_view.setStatusText(bmp + QStringLiteral(" converted and saved"));
    } else {
        m_messenger(QMessageBox::Information, QStringLiteral("Error"),
                    QStringLiteral("nconvert.exe not found"));
    }
}

QString ScreenshotCommand::pngPathFor(const QString& bmp) {
    // As the converter names its output: the last extension replaced, or .png appended.
    const QFileInfo info(bmp);
    const QString suffix = info.suffix();
    // "dir/shot.bmp" gives "dir/shot.png" and "dir/shot" gives "dir/shot.png". A name like ".bmp",
    // which is all suffix, gives ".bmp.png".
    const QString stem = suffix.isEmpty() || info.fileName() == QLatin1Char('.') + suffix
                             ? bmp
                             : bmp.chopped(suffix.size() + 1);
    return stem + QStringLiteral(".png");
}

bool ScreenshotCommand::convertToPng(const QString& bmp) {
    // What the converter would have made: a PNG of at most 256 colours, the BMP deleted.
    QImage picture(bmp, "BMP");
    if (picture.isNull()) {
        return false;
    }
    // An 8-bit indexed image, which holds at most 256 colours.
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if (!indexed.save(pngPathFor(bmp), "PNG")) {
        return false;
    }
    // The BMP is removed only after the PNG has been saved.
    QFile::remove(bmp);
    return true;
}

} // namespace kavetra
