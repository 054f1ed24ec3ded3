#!/usr/bin/python3
"""Every #include a target's compilation meets comes from a folder (or a header-only library)
that the target names in its target_link_libraries, directly or through what those publish.

All libraries share the include root src/, and a header-only use compiles and links without the
library named; this check is what makes such an include fail. It follows the includes the
compiler follows: from each source of a target through the project's headers, so a header that
uses a private dependency of its library shows up in every target that includes it.

    declared_includes.py TARGETS_FILE PROJECT_DIR

TARGETS_FILE is written by CMake (tests/dist/CMakeLists.txt): one target a line, tab-separated
fields name, type, source folder, sources, link libraries, interface link libraries (lists
separated by '|'; folders absolute or under PROJECT_DIR). Exit status 1 lists each undeclared include.
"""

import os
import re
import sys

# The roots that "..." includes are found under, after the including file's own folder.
INCLUDE_ROOTS = ["src", "tools/synthetic", "tests"]

# Folders whose headers belong to no library: the tests' helpers, built into each test program
# that includes them.
FREE_FOLDERS = ["tests", "bench"]

# Libraries whose headers lie in the system's include folder, so that any target finds them:
# only the link says a target uses them. Each with the link names that bring it.
SYSTEM_HEADERS = [
    (re.compile(r"nlohmann/"), {"nlohmann_json::nlohmann_json"}),
    (re.compile(r"CLI/"), {"CLI11::CLI11"}),
    (re.compile(r"httplib\.h$"), {"PkgConfig::HTTPLIB"}),
    (re.compile(r"systemd/"), {"PkgConfig::SYSTEMD"}),
    (re.compile(r"qcustomplot\.h$"), {"QCustomPlotQt6", "QCustomPlotQt6::QCustomPlotQt6"}),
    (re.compile(r"benchmark/"), {"benchmark::benchmark", "benchmark::benchmark_main"}),
    (re.compile(r"gtest/"), {"GTest::gtest", "GTest::gtest_main", "GTest::gmock", "GTest::gmock_main"}),
    (re.compile(r"gmock/"), {"GTest::gmock", "GTest::gmock_main"}),
]

# Headers CMake writes into the build tree, and the target that publishes their folder.
GENERATED_HEADERS = {"kavetra/Version.h": "kavetra_version"}

INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_ENDINGS = (".cpp", ".cc", ".cxx", ".c")


class Target:
    def __init__(self, fields, project):
        self.name, self.type = fields[0], fields[1]
        self.folder = os.path.join(project, fields[2])
        self.sources = [s for s in fields[3].split("|") if s]
        self.links = [s for s in fields[4].split("|") if s]
        self.interface = [s for s in fields[5].split("|") if s]


def link_name(entry):
    """The target an entry of a link list names, or None for one that only links
    ($<LINK_ONLY:...>: a private dependency seen through a static library)."""
    if entry.startswith("$<LINK_ONLY:"):
        return None
    match = re.fullmatch(r"\$<BUILD_INTERFACE:(.*)>", entry)
    return match.group(1) if match else entry


def read_targets(path, project):
    targets = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 6:
                targets[fields[0]] = Target(fields, project)
    return targets


def declared(target, targets):
    """The target itself, what it links, and what those publish, followed through."""
    seen = {target.name}
    waiting = [link_name(e) for e in target.links + target.interface]
    while waiting:
        name = waiting.pop()
        if name is None or name in seen:
            continue
        seen.add(name)
        if name in targets:
            waiting.extend(link_name(e) for e in targets[name].interface)
    return seen


def source_paths(target, project):
    for source in target.sources:
        path = source if os.path.isabs(source) else os.path.join(target.folder, source)
        path = os.path.normpath(path)
        if path.endswith(SOURCE_ENDINGS) and path.startswith(project + os.sep) and os.path.isfile(path):
            yield path


def folder_owners(targets, project):
    """Which library a folder of src/ or tools/ is: the library compiling sources there, or
    where only programs do (kavetra-replay), those programs."""
    libraries, programs = {}, {}
    for target in targets.values():
        kind = programs if target.type == "EXECUTABLE" else libraries
        for path in source_paths(target, project):
            kind.setdefault(os.path.dirname(path), set()).add(target.name)
    owners = dict(programs)
    owners.update(libraries)
    for folder in list(owners):
        relative = os.path.relpath(folder, project)
        if any(relative == free or relative.startswith(free + os.sep) for free in FREE_FOLDERS):
            del owners[folder]
    return owners


def resolve(include, quoted, including_file, project):
    if quoted:
        own = os.path.join(os.path.dirname(including_file), include)
        if os.path.isfile(own):
            return os.path.normpath(own)
        for root in INCLUDE_ROOTS:
            candidate = os.path.join(project, root, include)
            if os.path.isfile(candidate):
                return os.path.normpath(candidate)
    return None


def includes_of(path, cache):
    if path not in cache:
        found = []
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE_LINE.match(line)
                if match:
                    found.append((number, match.group(1) == '"', match.group(2)))
        cache[path] = found
    return cache[path]


def check_target(target, targets, owners, project, cache):
    """Pairs (place, what is missing) for every include of the target's compilation that it
    does not declare."""
    allowed = declared(target, targets)
    problems = []
    waiting = list(source_paths(target, project))
    visited = set(waiting)
    while waiting:
        path = waiting.pop()
        for number, quoted, include in includes_of(path, cache):
            place = f"{os.path.relpath(path, project)}:{number}"
            needed = None
            header = resolve(include, quoted, path, project)
            if header is not None:
                needed = owners.get(os.path.dirname(header))
                if header not in visited:
                    visited.add(header)
                    waiting.append(header)
            elif include in GENERATED_HEADERS:
                needed = {GENERATED_HEADERS[include]}
            else:
                needed = next((names for pattern, names in SYSTEM_HEADERS if pattern.match(include)), None)
            if needed and not needed & allowed:
                problems.append((place, include, " or ".join(sorted(needed))))
    return problems


def main(arguments):
    if len(arguments) != 3:
        print("usage: declared_includes.py TARGETS_FILE PROJECT_DIR", file=sys.stderr)
        return 2
    project = os.path.normpath(os.path.abspath(arguments[2]))
    targets = read_targets(arguments[1], project)
    owners = folder_owners(targets, project)
    cache = {}
    found = {}
    checked = 0
    for target in sorted(targets.values(), key=lambda t: t.name):
        if not any(True for _ in source_paths(target, project)):
            continue
        checked += 1
        for place, include, needed in check_target(target, targets, owners, project, cache):
            found.setdefault((place, include, needed), []).append(target.name)
    for (place, include, needed), names in sorted(found.items()):
        print(f"{place}: includes {include} from {needed}, not linked by {', '.join(names)}")
    if found:
        print(f"{len(found)} undeclared includes: link the library in CMake, or include from one that is linked")
        return 1
    print(f"every include of {checked} targets comes from what they link")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
