#pragma once

#include "support/StationRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

namespace kavetra::stationtest {

// kavetra-decode --json of the daily logs in `logFolder`: one object per record, what a record
// read back from the logs is (written to `dir`).
inline std::vector<nlohmann::json> decodedLogs(const QString& logFolder, const QTemporaryDir& dir) {
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--json"),
                          dir.filePath(QStringLiteral("decoded.jsonl"))};
    for (const QString& name :
         QDir(logFolder).entryList({QStringLiteral("*_kavetra.kss")}, QDir::Files, QDir::Name)) {
        arguments << QDir(logFolder).filePath(name);
    }
    Process decode(QStringLiteral(KAVETRA_DECODE_PATH), arguments);
    EXPECT_TRUE(decode.waitForEnd());
    EXPECT_EQ(decode.exitCode(), 0) << decode.err().toStdString();
    std::vector<nlohmann::json> records;
    std::istringstream lines(fileBytes(dir.filePath(QStringLiteral("decoded.jsonl"))));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

} // namespace kavetra::stationtest
