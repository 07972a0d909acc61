#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, ASan, UBSan); run as root, it first
# installs any missing Debian package with apt-get, as tools/setup.sh does.
#   bash fuzz/build.sh            build only
#   bash fuzz/build.sh seeds      build, then rewrite fuzz/seeds/ from code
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

case "${1:-}" in
  seeds)
    rm -f "$root/fuzz/seeds/"*
    "$build/make_fuzz_seeds" "$root/fuzz/seeds"
    ;;
  run)
    secs="${2:-600}"
    mkdir -p "$build/corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/tqr_reader_fuzz" "$build/corpus" "$root/fuzz/seeds" -fork="$jobs" \
        -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  split)
    secs="${2:-600}"
    mkdir -p "$build/split-corpus" "$build/artifacts"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/raw_splitter_diff_fuzz" "$build/split-corpus" "$root/fuzz/seeds" -fork="$jobs" \
        -dict="$root/fuzz/splitter.dict" -max_total_time="$secs" -max_len=4096 -timeout=10 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  n183)
    secs="${2:-600}"
    mkdir -p "$build/n183-corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/n183_sentence_fuzz" "$build/n183-corpus" "$root/fuzz/n183-seeds" -fork="$jobs" \
        -dict="$root/fuzz/n183.dict" -max_total_time="$secs" -max_len=1024 -timeout=10 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  grids)
    secs="${2:-600}"
    mkdir -p "$build/grid-corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/element_grid_fuzz" "$build/grid-corpus" -fork="$jobs" \
        -max_total_time="$secs" -max_len=2048 -timeout=10 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  ktf)
    secs="${2:-600}"
    mkdir -p "$build/ktf-corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/ktf_msg_fuzz" "$build/ktf-corpus" -fork="$jobs" \
        -max_total_time="$secs" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  replies)
    secs="${2:-600}"
    mkdir -p "$build/reply-corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/gateway_reply_fuzz" "$build/reply-corpus" -fork="$jobs" \
        -max_total_time="$secs" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  exports)
    secs="${2:-600}"
    mkdir -p "$build/export-corpus" "$build/artifacts"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
    "$build/export_round_trip_fuzz" "$build/export-corpus" "$root/fuzz/seeds" -fork="$jobs" \
        -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/" -print_final_stats=1
    ;;
  "") ;;
  *) echo "usage: $0 [seeds | run [seconds] | split [seconds] | n183 [seconds] | grids [seconds] | ktf [seconds] | replies [seconds] | exports [seconds]]" >&2; exit 2 ;;
esac
