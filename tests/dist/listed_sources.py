#!/usr/bin/python3
"""Every source file beside those a target compiles is compiled too: the CMake files list their
sources by name, so a test or a part added to a folder and not to its list would be left out of
the build without a word. Folders no target of this build compiles from (the window's, in a
build without it) are not looked at.

    listed_sources.py TARGETS_FILE PROJECT_DIR

TARGETS_FILE as for declared_includes.py. Exit status 1 lists the files left out.
"""

import os
import sys

# Run from the source tree: no __pycache__ beside the scripts.
sys.dont_write_bytecode = True
from declared_includes import SOURCE_ENDINGS, read_targets, source_paths  # noqa: E402


def main(arguments):
    if len(arguments) != 3:
        print("usage: listed_sources.py TARGETS_FILE PROJECT_DIR", file=sys.stderr)
        return 2
    project = os.path.normpath(os.path.abspath(arguments[2]))
    built = set()
    for target in read_targets(arguments[1], project).values():
        built.update(source_paths(target, project))
    left_out = []
    for folder in sorted({os.path.dirname(path) for path in built}):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name.endswith(SOURCE_ENDINGS) and os.path.isfile(path) and path not in built:
                left_out.append(os.path.relpath(path, project))
    for path in left_out:
        print(f"{path}: compiled by no target; add it to the list of its CMakeLists.txt")
    if left_out:
        return 1
    print(f"every source file of the {len({os.path.dirname(p) for p in built})} folders built from is compiled")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
