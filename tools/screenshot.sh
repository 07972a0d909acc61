#!/usr/bin/env bash
# Renders the main window with the sample log on the offscreen platform and
# writes the README's picture, docs/main-window.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh"
velmora_install_missing

build="${VELMORA_SHOT_BUILD:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target shell_qt_tests
mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen VELMORA_README_SCREENSHOT="$root/docs/main-window.png" \
  "$build/shell_qt_tests" --gtest_filter='ProgramScreenshots.MainWindowWithAMixedLogAndASelectedRow'
echo "Wrote $root/docs/main-window.png"
