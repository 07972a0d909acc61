#!/usr/bin/env bash
# Builds the program in Release and starts it on the given log file, or on the
# sample log the build writes when none is given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh"
velmora_install_missing

build="${VELMORA_RUN_BUILD:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmora velmora_sample_log velmora_bench

log="${1:-$build/samples/sample.tqr}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown."
  echo "The program is built: $build/velmora"
  echo "Start it from a desktop session, or under a virtual display: xvfb-run $build/velmora \"$log\""
  exit 1
fi
exec "$build/velmora" "$log"
