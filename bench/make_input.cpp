// Writes a made-up input file of N beacons for timing kavetra-decode from outside:
//   kavetra-bench-input kiss|satnogs|text N PATH

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    int count = 0;
    // COUNT is read only when there are exactly three arguments; text that is not all digits or is
    // negative, such as "12x" or "-5", turns it into -1.
    if (argc == 4) {
        const std::string_view text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (ec != std::errc() || end != text.data() + text.size() || count < 0) {
            count = -1;
        }
    }
    // A wrong number of arguments and a bad COUNT both print the usage and exit with 2.
    if (argc != 4 || count < 0) {
        std::cerr << "usage: kavetra-bench-input kiss|satnogs|text COUNT PATH\n";
        return 2;
    }
    const std::string_view format = argv[1];
    std::string bytes;
    // The format picks the synthetic generator; an unknown format also exits with 2.
    if (format == "kiss") {
        bytes = kavetra::synthetic::kissLog(count);
    } else if (format == "satnogs") {
        bytes = kavetra::synthetic::satnogsCsv(count);
    } else if (format == "text") {
        bytes = kavetra::synthetic::textDump(count);
    } else {
        std::cerr << "kavetra-bench-input: unknown format " << format << '\n';
        return 2;
    }
    // A failed write exits with 1 and the system's error text, so it is told apart from a usage
    // error.
    if (const int error = kavetra::writeFileBytes(argv[3], bytes); error != 0) {
        std::cerr << "kavetra-bench-input: " << argv[3] << ": " << kavetra::systemErrorText(error)
                  << '\n';
        return 1;
    }
    return 0;
}
