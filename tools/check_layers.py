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


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    checker = Checker(root)
    count = 0
    for path in source_files(root):
        checker.check(path)
        count += 1
    for problem in checker.problems:
        print(problem, file=sys.stderr)
    if checker.problems:
        print(f"layer check: {len(checker.problems)} upward include(s) in {count} files", file=sys.stderr)
        return 1
    print(f"layer check: {count} files, no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
