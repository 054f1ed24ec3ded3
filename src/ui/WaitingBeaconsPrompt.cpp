/*
 * Asks what to do with beacons that could not be written to the log, until none are waiting. It
 * returns true when nothing is waiting any longer or the user chooses to drop the beacons, and
 * false when the user cancels.
 */
#include "ui/WaitingBeaconsPrompt.h"

#include "live/LiveRoad.h"
#include "ui/LiveFeed.h"
#include "ui/UserMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kavetra {

namespace {

QString suggestedFile() {
    const QString day = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    // Suggests a file in the home folder, named with the current UTC day as yyyy-MM-dd.
    return QDir::home().filePath(day + QStringLiteral("_kavetra-waiting.kss"));
}

} // namespace

bool settleWaitingBeacons(QWidget* parent, LiveFeed& feed) {
    if (feed.waitingCount() == 0) {
        return true;
    }
    // The folder may have been mended since the last try.
    feed.road()->retryLog();
    while (feed.waitingCount() > 0) {
        // Read again on each round, so the question shows how many beacons are still waiting.
        const qsizetype waiting = feed.waitingCount();
        QMessageBox question(
            QMessageBox::Warning, programTitle,
            (waiting == 1 ? QStringLiteral("1 received beacon has")
                          : QStringLiteral("%1 received beacons have").arg(waiting)) +
                QStringLiteral(" not been written to the KISS log yet, because it "
                               "cannot be written (%1). Closing now loses them.\n\n"
                               "Write them to a file of your choice first?")
                    .arg(feed.road()->logFolder()),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        question.setObjectName(QStringLiteral("WaitingBeaconsQuestion"));
        question.button(QMessageBox::Save)->setText(QStringLiteral("Write to a file..."));
        question.button(QMessageBox::Discard)->setText(QStringLiteral("Close without them"));
        question.setDefaultButton(QMessageBox::Save);
        const int answer = question.exec();
        if (answer == QMessageBox::Discard) {
            return true;
        }
        // Cancel, and any other way of closing the box, returns false.
        if (answer != QMessageBox::Save) {
            return false;
        }
        QFileDialog chooser(parent, QStringLiteral("Write the waiting beacons to"), suggestedFile(),
                            QStringLiteral("KISS log (*.kss);;All files (*)"));
        chooser.setObjectName(QStringLiteral("WaitingBeaconsFile"));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setDefaultSuffix(QStringLiteral("kss"));
        // Cancelling the file dialog leads back to the question rather than out of the loop.
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
            continue;
        }
        const QString file = chooser.selectedFiles().constFirst();
        // After a failure or a write that leaves beacons waiting, the loop asks again. It ends
        // only when waitingCount reaches zero.
        if (const QString failure = feed.writeWaitingTo(file); !failure.isEmpty()) {
            QMessageBox refused(
                QMessageBox::Critical, programTitle,
                QStringLiteral("The waiting beacons could not be written:\n%1").arg(failure),
                QMessageBox::Ok, parent);
            refused.setObjectName(QStringLiteral("WaitingBeaconsNotWritten"));
            refused.exec();
        }
    }
    return true;
}

} // namespace kavetra
