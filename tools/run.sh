#!/usr/bin/env bash
# Builds the program in Release and runs it; any arguments are passed to it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh"
velmora_install_missing

build="${VELMORA_RUN_BUILD:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_SHELL=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "The desktop program is not built yet; the model library and the benchmark are."
