#pragma once

// A station whose wall clock starts at a chosen moment: libfaketime preloaded in its start-at
// form. The monotonic clock stays real, since Qt's timers hang on a faked one.
#include <QLatin1Char>
#include <QProcessEnvironment>
#include <QString>

#include <cmath>
#include <ctime>
#include <glob.h>
#include <string>

namespace kavetra::stationtest {

// libfaketime, the library the faketime program preloads (its multi-threaded form: the
// station's web server has threads); empty where it is not installed.
inline std::string fakeTimeLibrary() {
    glob_t found{};
    std::string path;
    if (::glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &found) == 0 &&
        found.gl_pathc > 0) {
        path = found.gl_pathv[0];
    }
    ::globfree(&found);
    return path;
}

// "2026-12-11 12:00:00" for seconds since 1970 (the whole second below).
inline std::string utcText(double seconds) {
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// The environment of a program whose wall clock starts at `at` (whole seconds, UTC).
inline QProcessEnvironment clockAt(double at) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromStdString(fakeTimeLibrary()));
    // A sanitized station has its runtime linked in; the preloaded clock comes before it.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                           QStringLiteral("verify_asan_link_order=0"));
    environment.insert(QStringLiteral("FAKETIME"), QString::fromStdString("@" + utcText(at)));
    environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return environment;
}

} // namespace kavetra::stationtest
