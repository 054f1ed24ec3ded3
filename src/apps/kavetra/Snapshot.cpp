#include "apps/kavetra/Snapshot.h"

#include "core/config/ConfigFile.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kavetra {

void takeSnapshotAfterStartUp(MainWindow& window, const Configuration& configuration,
                              const QString& path) {
    auto clean = std::make_shared<bool>(true);
    window.sendMessagesTo([clean](QMessageBox::Icon, const QString&, const QString& text) {
        std::fprintf(stderr, "kavetra: %s\n", text.toLocal8Bit().constData());
        *clean = false;
    });
    for (const std::string& problem : configuration.problems) {
        std::fprintf(stderr, "kavetra: %s\n", problem.c_str());
        *clean = false;
    }
    QTimer::singleShot(0, &window, [&window, clean, path] {
        QCoreApplication::processEvents();
        const bool saved = window.grab().save(path, "PNG");
        if (!saved) {
            std::fprintf(stderr, "kavetra: %s: the picture could not be saved\n",
                         path.toLocal8Bit().constData());
        }
        QCoreApplication::exit(saved && *clean ? 0 : 1);
    });
}

} // namespace kavetra
