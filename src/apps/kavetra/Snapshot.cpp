/*
 * Takes an unattended picture of the window. The constructor sends the window's messages to
 * standard error and prints the configuration's problems, and either clears a shared clean flag.
 * exec then grabs the window on the event loop's first pass and ends the loop with the exit
 * status.
 */
#include "apps/kavetra/Snapshot.h"

#include "core/config/ConfigFile.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace kavetra {

Snapshot::Snapshot(MainWindow& window, const Configuration& configuration, QString path)
    : m_window(window), m_path(std::move(path)) {
    m_window.sendMessagesTo(
        [clean = m_clean](QMessageBox::Icon, const QString&, const QString& text) {
            std::fprintf(stderr, "kavetra: %s\n", text.toLocal8Bit().constData());
            *clean = false;
        });
    for (const std::string& problem : configuration.problems) {
        std::fprintf(stderr, "kavetra: %s\n", problem.c_str());
        *m_clean = false;
    }
}

int Snapshot::exec() {
    // A zero-delay timer runs only once the loop has started; processEvents lets pending layout
    // and painting settle before the grab.
    QTimer::singleShot(0, &m_window, [this] {
        QCoreApplication::processEvents();
        const bool saved = m_window.grab().save(m_path, "PNG");
        if (!saved) {
            std::fprintf(stderr, "kavetra: %s: the picture could not be saved\n",
                         m_path.toLocal8Bit().constData());
        }
        // Exits with 1 if the save failed or any message was reported along the way.
        QCoreApplication::exit(saved && *m_clean ? 0 : 1);
    });
    return QApplication::exec();
}

} // namespace kavetra
