/*
 * Stores the recent-loads list and each import dialog's last folder in a QSettings file: the
 * per-user default, or a named INI file. Each call opens the settings afresh, so a read sees what
 * earlier writes left. loads() reads the "recent" array, and remember() merges the new load in and
 * rewrites the whole array. The reader kind is kept as a short key text, and folders are kept per
 * reader kind under "folders/".
 */
#include "ui/RecentLoads.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace kavetra {

namespace {

const char* settingsName(RecentLoads::ReadBy readBy) {
    switch (readBy) {
    case RecentLoads::ReadBy::KissFile:
        return "kiss";
    case RecentLoads::ReadBy::TextFile:
        return "text";
    case RecentLoads::ReadBy::SatnogsCsv:
        return "csv";
    case RecentLoads::ReadBy::Extension:
        break;
    }
    return "extension";
}

QString folderKey(ImportCommand command) {
    // The KissFile, TextFile and SatnogsCsv commands give the keys folders/kiss, folders/text and
    // folders/csv.
    return QStringLiteral("folders/") + QLatin1String(settingsName(RecentLoads::readByOf(command)));
}

std::unique_ptr<QSettings> openSettings(const QString& file) {
    if (file.isEmpty()) {
        // ~/.config/kavetra/kavetra.conf, next to the user's conf.ini.
        return std::make_unique<QSettings>(QStringLiteral("kavetra"), QStringLiteral("kavetra"));
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

RecentLoads::ReadBy RecentLoads::readByOf(ImportCommand command) {
    switch (command) {
    case ImportCommand::KissFile:
        return ReadBy::KissFile;
    case ImportCommand::TextFile:
        return ReadBy::TextFile;
    case ImportCommand::SatnogsCsv:
        break;
    }
    return ReadBy::SatnogsCsv;
}

QString RecentLoads::Load::caption() const {
    if (files.isEmpty()) {
        return {};
    }
    // Three files x.kss, b.kss and c.kss read as KISS give "x.kss and 2 more (KISS)"; a load read
    // by extension gets no suffix.
    QString text = QFileInfo(files.front()).fileName();
    if (files.size() > 1) {
        text += QStringLiteral(" and %1 more").arg(files.size() - 1);
    }
    switch (readBy) {
    case ReadBy::KissFile:
        return text + QStringLiteral(" (KISS)");
    case ReadBy::TextFile:
        return text + QStringLiteral(" (text)");
    case ReadBy::SatnogsCsv:
        return text + QStringLiteral(" (SatNOGS CSV)");
    case ReadBy::Extension:
        break;
    }
    return text;
}

std::vector<RecentLoads::Load> RecentLoads::loads() const {
    std::unique_ptr<QSettings> settings = openSettings(m_settingsFile);
    std::vector<Load> loads;
    const int size = settings->beginReadArray(QStringLiteral("recent"));
    // Stored entries past count are ignored, even if the file holds more.
    for (int k = 0; k < size && k < count; ++k) {
        settings->setArrayIndex(k);
        Load load;
        const QString how = settings->value(QStringLiteral("readBy")).toString();
        // A stored text that matches none of the three names, such as "extension", leaves readBy
        // at its default Extension.
        for (ReadBy readBy : {ReadBy::KissFile, ReadBy::TextFile, ReadBy::SatnogsCsv}) {
            if (how == QLatin1String(settingsName(readBy))) {
                load.readBy = readBy;
            }
        }
        load.files = settings->value(QStringLiteral("files")).toStringList();
        // Entries with no files are dropped, so the list can come back shorter than the stored
        // array.
        if (!load.files.isEmpty()) {
            loads.push_back(std::move(load));
        }
    }
    settings->endArray();
    return loads;
}

void RecentLoads::remember(const Load& load) {
    std::vector<Load> kept = loads();
    // Two loads count as equal only with the same reader and the same files in the same order;
    // erasing the match and inserting the new one at the front keeps a single copy.
    std::erase_if(kept, [&load](const Load& other) {
        return other.readBy == load.readBy && other.files == load.files;
    });
    kept.insert(kept.begin(), load);
    // With 8 loads stored and a new one added, 9 are held until this cut drops the oldest.
    if (kept.size() > static_cast<size_t>(count)) {
        kept.resize(static_cast<size_t>(count));
    }
    std::unique_ptr<QSettings> settings = openSettings(m_settingsFile);
    // Removing the group first clears entries left at higher indexes by a longer earlier array.
    settings->remove(QStringLiteral("recent"));
    settings->beginWriteArray(QStringLiteral("recent"), static_cast<int>(kept.size()));
    for (size_t k = 0; k < kept.size(); ++k) {
        settings->setArrayIndex(static_cast<int>(k));
        settings->setValue(QStringLiteral("readBy"), QLatin1String(settingsName(kept[k].readBy)));
        settings->setValue(QStringLiteral("files"), kept[k].files);
    }
    settings->endArray();
    settings->sync();
}

QString RecentLoads::lastFolder(ImportCommand command) const {
    return openSettings(m_settingsFile)->value(folderKey(command)).toString();
}

void RecentLoads::setLastFolder(ImportCommand command, const QString& folder) {
    openSettings(m_settingsFile)->setValue(folderKey(command), folder);
}

} // namespace kavetra
