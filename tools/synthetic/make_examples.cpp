// Writes the example files into the folder given as the only argument.

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <filesystem>
#include <iostream>

// Writes each synthetic example file into the given folder and prints its path. A wrong argument
// count exits with 2, and the first failed write exits with 1, leaving the files already written
// in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kavetra-make-examples FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const auto& file : kavetra::synthetic::exampleFiles()) {
        // A nonzero result from writeFileBytes is a system error code, which systemErrorText turns
        // into the message that is printed.
        if (const int error = kavetra::writeFileBytes(folder / file.name, file.bytes); error != 0) {
            std::cerr << "cannot write " << (folder / file.name).string() << ": "
                      << kavetra::systemErrorText(error) << '\n';
            return 1;
        }
        std::cout << (folder / file.name).string() << '\n';
    }
    return 0;
}
