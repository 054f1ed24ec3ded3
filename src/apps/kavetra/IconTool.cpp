// kavetra-icon SIZE PNG: writes the program's icon at one size, for the desktop's icon theme.
#include "apps/kavetra/Artwork.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("Usage: kavetra-icon SIZE PNG\n", stderr);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024 || !kavetra::iconImage(size).save(argv[2], "PNG")) {
        std::fprintf(stderr, "kavetra-icon: %s: the icon could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
