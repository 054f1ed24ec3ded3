// Writes a made-up archive of daily KISS logs for timing kavetra-decode --all from outside:
//   kavetra-bench-archive FOLDER FILES BEACONS_PER_FILE
// File k holds beacons k * BEACONS_PER_FILE onwards, each after its text timestamp frame, as the
// live feed logs them; the files are named day-000.kss, day-001.kss, ... so that they are read in
// order.

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

bool number(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    int files = 0;
    int perFile = 0;
    if (argc != 4 || !number(argv[2], files) || !number(argv[3], perFile)) {
        std::cerr << "usage: kavetra-bench-archive FOLDER FILES BEACONS_PER_FILE\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int k = 0; k < files; ++k) {
        std::string log;
        for (int i = 0; i < perFile; ++i) {
            const int index = k * perFile + i;
            log += kavetra::timestampFrame(kavetra::synthetic::receiveTime(index));
            log += kavetra::synthetic::beaconFrame(kavetra::synthetic::payload(index));
        }
        char name[32];
        std::snprintf(name, sizeof name, "day-%03d.kss", k);
        if (const int failure = kavetra::writeFileBytes(folder / name, log); failure != 0) {
            std::cerr << "kavetra-bench-archive: " << (folder / name).string() << ": "
                      << kavetra::systemErrorText(failure) << '\n';
            return 1;
        }
    }
    return 0;
}
