#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer.

The layers, low to high: platform, grid, protocol, document, adapters,
exports, playback, shell. A file may include its own layer and those below
it; only shell/qt/ may include Qt headers. A layer's tests may include their
own layer and below, and those helpers of tests/support/ that reach no higher
(a helper counts as the highest layer its includes reach). The helpers
themselves go no higher than playback (the fake gateways and playback helpers
serve the playback and shell tests) and never include Qt. bench/ and fuzz/ may
include anything, and nothing else may include them.

Inside protocol/ the message families are ordered too, low to high: core, then
values (scaled values, their texts and byte texts, which no family owns), then
NMEA 2000 (n2k) and NMEA 0183 (n183) side by side, then the gateway's KTF
protocol (ktf), which carries both. A family's sources may include their own
family and those below it, never a sibling. The families' tests form one test
program with the whole protocol layer in reach: they build the frames a
message travels in, so the order binds the library's sources only.

Usage: check_layers.py [repository root]   (default: the folder above tools/)
"""
import os
import re
import sys

LAYERS = ["platform", "grid", "protocol", "document", "adapters", "exports", "playback", "shell"]
# shell/qt/ sits above the rest of the shell: it alone holds Qt code.
QT_FOLDER = ("shell", "qt")
QT_LEVEL = len(LAYERS)
SUPPORT = ("tests", "support")
SUPPORT_CEILING = LAYERS.index("playback")
FREE_FOLDERS = ("bench", "fuzz")
SKIPPED_FOLDERS = {"build", ".git", ".ci", "node_modules"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# The families inside protocol/, each with its level: siblings share one.
PROTOCOL_FAMILIES = {"core": 0, "values": 1, "n2k": 2, "n183": 2, "ktf": 3}
# Folders of protocol/ that hold no sources of a family (catalogue data).
PROTOCOL_DATA = "data"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]\w*(/|$)")


def layer_name(level):
    return "shell/qt" if level == QT_LEVEL else LAYERS[level]


def level_of_folder(parts):
    """The layer of a path inside a layer folder, or None."""
    if not parts or parts[0] not in LAYERS:
        return None
    if tuple(parts[:2]) == QT_FOLDER:
        return QT_LEVEL
    return LAYERS.index(parts[0])


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(folder, name)
                yield os.path.relpath(full, root).replace(os.sep, "/")


def protocol_family(parts):
    """The family of a path inside protocol/ ("protocol", family, ...), or None."""
    if len(parts) < 3 or parts[0] != "protocol":
        return None
    return parts[1]


class Checker:
    def __init__(self, root):
        self.root = root
        self.problems = []
        self.support_levels = {}

    def support_level(self, path, seen=()):
        """The highest layer a tests/support helper reaches through its includes,
        those of its source file counted with those of its header."""
        if path in self.support_levels:
            return self.support_levels[path]
        level = 0
        stem = os.path.splitext(path)[0]
        for part in sorted({path} | {stem + suffix for suffix in SOURCE_SUFFIXES}):
            full = os.path.join(self.root, part)
            if not os.path.isfile(full) or part in seen:
                continue
            for _, kind, target in includes_of(full):
                if kind != '"':
                    continue
                parts = target.split("/")
                if tuple(parts[:2]) == SUPPORT:
                    if target not in seen and target != part:
                        level = max(level, self.support_level(target, seen + (part,)))
                else:
                    found = level_of_folder(parts)
                    if found is not None:
                        level = max(level, found)
        self.support_levels[path] = level
        return level

    def report(self, path, number, text):
        self.problems.append(f"{path}:{number}: {text}")

    def check(self, path):
        parts = path.split("/")
        if parts[0] in FREE_FOLDERS:
            return
        is_support = tuple(parts[:2]) == SUPPORT
        own = SUPPORT_CEILING if is_support else level_of_folder(parts)
        if own is None:
            self.report(path, 1, "lies in no layer folder")
            return
        is_test = is_support or "tests" in parts[1:-1]
        may_use_qt = own == QT_LEVEL
        family = protocol_family(parts)
        if family is not None and family != PROTOCOL_DATA and family not in PROTOCOL_FAMILIES:
            self.report(path, 1, f"lies in no protocol family ({', '.join(PROTOCOL_FAMILIES)})")
            return
        checks_family = family in PROTOCOL_FAMILIES and not is_test

        for number, kind, target in includes_of(os.path.join(self.root, path)):
            if kind == "<":
                if QT_HEADER.match(target) and not may_use_qt:
                    self.report(path, number, f"includes the Qt header <{target}> outside shell/qt/")
                continue
            target_parts = target.split("/")
            if target_parts[0] in FREE_FOLDERS:
                self.report(path, number, f'includes "{target}": nothing includes {target_parts[0]}/')
                continue
            if tuple(target_parts[:2]) == SUPPORT:
                if not is_test:
                    self.report(path, number, f'includes the test helper "{target}" outside the tests')
                    continue
                level = self.support_level(target)
            else:
                level = level_of_folder(target_parts)
                if level is None:
                    continue
            if level > own:
                self.report(path, number, f'includes "{target}" of {layer_name(level)}, '
                                          f"above its own layer {layer_name(own)}")
            elif checks_family:
                self.check_family(path, number, family, target)

    def check_family(self, path, number, family, target):
        target_family = protocol_family(target.split("/"))
        if target_family is None or target_family == family:
            return
        target_level = PROTOCOL_FAMILIES.get(target_family)
        if target_level is None:
            self.report(path, number, f'includes "{target}", which lies in no protocol family')
        elif target_level == PROTOCOL_FAMILIES[family]:
            self.report(path, number, f'includes "{target}" of protocol/{target_family}, '
                                      f"a sibling of its own family protocol/{family}")
        elif target_level > PROTOCOL_FAMILIES[family]:
            self.report(path, number, f'includes "{target}" of protocol/{target_family}, '
                                      f"above its own family protocol/{family}")


LINK = re.compile(r"target_link_libraries\(\s*(velmora_\w+)([^)]*)\)")


def library_layer(name):
    """The layer level of a layer library's CMake name, or None."""
    if name == "velmora_shell_qt":
        return QT_LEVEL
    short = name[len("velmora_"):]
    return LAYERS.index(short) if short in LAYERS else None


def included_levels(root, level):
    """The layers the sources of a layer's library include, its own left out."""
    folder = os.path.join(root, *(QT_FOLDER if level == QT_LEVEL else (LAYERS[level],)))
    found = set()
    for path in source_files(folder):
        parts = path.split("/")
        # Tests and the program's entry are not part of the library; nor is
        # shell/qt/ part of the shell's.
        if "tests" in parts[:-1] or (level == QT_LEVEL and parts[0] == "app") or \
                (level == LAYERS.index("shell") and parts[0] == "qt"):
            continue
        for _, kind, target in includes_of(os.path.join(folder, path)):
            if kind == '"':
                target_level = level_of_folder(target.split("/"))
                if target_level is not None and target_level != level:
                    found.add(target_level)
    return found


def link_problems(root):
    """What the layer libraries' links in CMakeLists.txt get wrong."""
    path = os.path.join(root, "CMakeLists.txt")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    links = {}
    for m in LINK.finditer(text):
        own = library_layer(m.group(1))
        if own is None:
            continue
        targets = {library_layer(t) for t in m.group(2).split() if t.startswith("velmora_")}
        links.setdefault(own, set()).update(t for t in targets if t is not None)

    def reach(level, seen):
        for below in links.get(level, ()):
            if below not in seen:
                seen.add(below)
                reach(below, seen)
        return seen

    problems = []
    for own in sorted(links):
        name = layer_name(own)
        includes = included_levels(root, own)
        for linked in sorted(links[own]):
            if linked >= own:
                problems.append(f"CMakeLists.txt: the {name} library links {layer_name(linked)}, "
                                f"not below its own layer")
            elif linked not in includes:
                problems.append(f"CMakeLists.txt: the {name} library links {layer_name(linked)}, "
                                f"which none of its sources include")
        reached = reach(own, set())
        for missing in sorted(includes - reached):
            problems.append(f"CMakeLists.txt: the {name} library includes {layer_name(missing)} "
                            f"but does not reach it through its links")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    checker = Checker(root)
    count = 0
    for path in source_files(root):
        checker.check(path)
        count += 1
    links = link_problems(root)
    for problem in checker.problems + links:
        print(problem, file=sys.stderr)
    if checker.problems or links:
        print(f"layer check: {len(checker.problems)} upward include(s) in {count} files, "
              f"{len(links)} link problem(s)", file=sys.stderr)
        return 1
    print(f"layer check: {count} files, no upward include, links follow the includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
