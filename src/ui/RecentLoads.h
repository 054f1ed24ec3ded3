#pragma once

#include "core/view/ImportChoice.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kavetra {

// What the user's settings remember of the loads: the loads "Open Recent" offers again, and the
// folder each file dialog last opened in. Kept in ~/.config/kavetra/kavetra.conf unless a file
// of its own is named (tests).
class RecentLoads {
public:
    // How the files of a load are read: by one command's reader, or each by its extension.
    enum class ReadBy { KissFile, TextFile, SatnogsCsv, Extension };
    // One load as "Open Recent" offers it again.
    struct Load {
        ReadBy readBy = ReadBy::Extension;
        QStringList files;
        QString caption() const;
    };
    static constexpr int count = 8;

    // Empty: the usual file.
    void setSettingsFile(const QString& path) { m_settingsFile = path; }

    // The newest first, at most `count`.
    std::vector<Load> loads() const;
    // Puts the load first (once: an equal older one goes).
    void remember(const Load& load);

    // The folder the dialog of this command opens in: the one last chosen from.
    QString lastFolder(ImportCommand command) const;
    void setLastFolder(ImportCommand command, const QString& folder);

    static ReadBy readByOf(ImportCommand command);

private:
    QString m_settingsFile;
};

} // namespace kavetra
