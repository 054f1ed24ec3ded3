/*
 * Converts paths through QFile's locale encoding: one way for the core's std::string and
 * filesystem paths, back for display.
 */
#include "live/LocalPath.h"

#include <QFile>

namespace kavetra {

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::filesystem::path localFsPath(const QString& path) {
    return std::filesystem::path(localPath(path));
}

QString displayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace kavetra
