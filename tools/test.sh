#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them, after
# checking that the Release configuration compiles without a warning.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh"
velmora_install_missing

# Includes run only downward through the layers; checked before building.
python3 "$root/tools/check_layers.py" "$root"

# The optimised build too, with warnings as errors: the optimiser warns where a debug build does not.
release="${VELMORA_RELEASE_CHECK_BUILD:-$root/build/release-check}"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_TESTS=ON >/dev/null
cmake --build "$release" -j "$(nproc)"

build="${VELMORA_TEST_BUILD:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# The playback tests once more under ThreadSanitizer: their threads share links.
tsan="${VELMORA_TSAN_BUILD:-$root/build/tsan}"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON \
      -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$(nproc)" --target playback_tests
TSAN_OPTIONS=halt_on_error=1 "$tsan/playback_tests" --gtest_brief=1

cd "$build"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --output-on-failure -j "$(nproc)"
