#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, ASan, UBSan); run as root, it first
# installs any missing Debian package with apt-get, as tools/setup.sh does.
#   bash fuzz/build.sh            build only
#   bash fuzz/build.sh seeds      build, then rewrite fuzz/seeds/, grid-seeds/, ktf-seeds/ and
#                                 reply-seeds/ from code
#   bash fuzz/build.sh run [secs] build, then fuzz for secs seconds (default 600)
#                                 in VELMORA_FUZZ_JOBS processes (default: all cores)
#   bash fuzz/build.sh split [secs] build, then fuzz the raw traffic splitter and
#                                 the stream frame reader against slow readings
#                                 of their rules (default 600 s)
#   bash fuzz/build.sh n183 [secs] build, then fuzz the NMEA 0183 sentence decoding
#                                 and its grid (default 600 s)
#   bash fuzz/build.sh grids [secs] build, then fuzz the grids of elements of every
#                                 kind (default 600 s)
#   bash fuzz/build.sh ktf [secs] build, then fuzz gateway message decoding and
#                                 MDT reassembly (default 600 s)
#   bash fuzz/build.sh replies [secs] build, then fuzz what a gateway sends back:
#                                 the bus listener's input and the mode switch's
#                                 replies (default 600 s)
#   bash fuzz/build.sh exports [secs] build, then fuzz the exports of a loaded log:
#                                 the re-export as a log file loaded back, and
#                                 every other export (default 600 s)
# The corpus grows in build/fuzz/corpus; fuzz/seeds/ stays small.
# A finding (crash-*, leak-*, timeout-*) is copied to fuzz/regressions/<target>/:
# committed with its fix, it is replayed by the test build's ctest from then on.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/setup.sh"
# clang 14 with its sanitizer and libFuzzer runtimes, besides what the build needs.
velmora_install_missing clang-14 libclang-rt-14-dev
build="${VELMORA_FUZZ_BUILD:-$root/build/fuzz}"
cc="${VELMORA_FUZZ_CC:-clang-14}"
cxx="${VELMORA_FUZZ_CXX:-clang++-14}"

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "$(nproc)"

# Fuzzes one target: its program, its corpus folder under the build, then
# its own libFuzzer arguments (seed folders first, then options); the rest is
# the same for every target.
fuzz_target() {
    local program="$1" corpus="$build/$2" artifacts="$build/artifacts/$1" status=0
    shift 2
    mkdir -p "$corpus" "$artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    "$build/$program" "$corpus" "$@" -fork="${VELMORA_FUZZ_JOBS:-$(nproc)}" \
        -max_total_time="$secs" -timeout=10 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?
    # What the run found, kept beside the target's seeds for the replay.
    local found
    for found in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-*; do
        [ -f "$found" ] || continue
        [ -e "$root/fuzz/regressions/$program/$(basename "$found")" ] && continue
        mkdir -p "$root/fuzz/regressions/$program"
        cp "$found" "$root/fuzz/regressions/$program/"
        echo "finding copied to fuzz/regressions/$program/$(basename "$found")" >&2
    done
    return "$status"
}

secs="${2:-600}"
case "${1:-}" in
  seeds)
    for kind in logs:seeds grids:grid-seeds ktf:ktf-seeds replies:reply-seeds; do
        rm -f "$root/fuzz/${kind#*:}/"*
        mkdir -p "$root/fuzz/${kind#*:}"
        "$build/make_fuzz_seeds" "$root/fuzz/${kind#*:}" "${kind%%:*}"
    done
    ;;
  # Each of the reader's inputs meets thousands of features: entropic's count
  # of every feature hit took a fifth of the target's time, and the plain
  # schedule reached more coverage in the same time.
  run) fuzz_target tqr_reader_fuzz corpus "$root/fuzz/seeds" -max_len=65536 -rss_limit_mb=2048 -entropic=0 ;;
  split)
    fuzz_target raw_splitter_diff_fuzz split-corpus "$root/fuzz/seeds" -dict="$root/fuzz/splitter.dict" \
        -max_len=4096
    ;;
  n183) fuzz_target n183_sentence_fuzz n183-corpus "$root/fuzz/n183-seeds" -dict="$root/fuzz/n183.dict" -max_len=1024 ;;
  grids) fuzz_target element_grid_fuzz grid-corpus "$root/fuzz/grid-seeds" -max_len=2048 ;;
  ktf) fuzz_target ktf_msg_fuzz ktf-corpus "$root/fuzz/ktf-seeds" -max_len=8192 -rss_limit_mb=2048 ;;
  replies) fuzz_target gateway_reply_fuzz reply-corpus "$root/fuzz/reply-seeds" -max_len=2048 -rss_limit_mb=2048 ;;
  exports) fuzz_target export_round_trip_fuzz export-corpus "$root/fuzz/seeds" -max_len=4096 -rss_limit_mb=2048 ;;
  "") ;;
  *) echo "usage: $0 [seeds | run [seconds] | split [seconds] | n183 [seconds] | grids [seconds] | ktf [seconds] | replies [seconds] | exports [seconds]]" >&2; exit 2 ;;
esac
