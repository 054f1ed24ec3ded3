#!/usr/bin/python3
"""Every source file beside those a target compiles is compiled too: the CMake files list their
sources by name, so a test or a part added to a folder and not to its list would be left out of
the build without a word. Folders no target of this build compiles from (the window's, in a
build without it) are not looked at.

    listed-sources.py TARGETS_FILE PROJECT_DIR

TARGETS_FILE as for declared-includes.py. Exit status 1 lists the files left out.
"""

import os
import sys

SOURCE_ENDINGS = (".cpp", ".cc", ".cxx", ".c")


def compiled(targets_file, project):
    paths = set()
    with open(targets_file, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 6:
                continue
            folder = os.path.join(project, fields[2])
            for source in filter(None, fields[3].split("|")):
                path = os.path.normpath(os.path.join(folder, source))
                if path.endswith(SOURCE_ENDINGS) and path.startswith(project + os.sep):
                    paths.add(path)
    return paths


def main(arguments):
    if len(arguments) != 3:
        print("usage: listed-sources.py TARGETS_FILE PROJECT_DIR", file=sys.stderr)
        return 2
    project = os.path.normpath(os.path.abspath(arguments[2]))
    built = compiled(arguments[1], project)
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
