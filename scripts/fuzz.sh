#!/bin/sh
# Builds the libFuzzer targets with clang into ./build-fuzz and runs one of them, or minimises its
# corpus. The fuzzer works on a copy of the corpus in build-fuzz/corpus/TARGET; a crash input is
# written to build-fuzz/artifacts/TARGET/ (add it to tests/fuzz/regressions/TARGET/ once fixed).
#   scripts/fuzz.sh TARGET [SECONDS [libFuzzer options...]]   run (default 600 s)
#   scripts/fuzz.sh --merge TARGET                              minimise into tests/fuzz/corpus/TARGET
#   scripts/fuzz.sh --list                                      the targets
# Set FUZZ_CPU to pin the fuzzer to one CPU (taskset -c), for example FUZZ_CPU=1.
set -eu
cd "$(dirname "$0")/.."

targets=$(sed -n '/^set(HOSTALYX_FUZZ_TARGETS/,/)/p' tests/fuzz/CMakeLists.txt | sed 's/^set(HOSTALYX_FUZZ_TARGETS//' | tr -d ')')
if [ "${1:-}" = "--list" ]; then
    echo $targets
    exit 0
fi
merge=false
if [ "${1:-}" = "--merge" ]; then
    merge=true
    shift
fi
target=${1:?"usage: scripts/fuzz.sh [--merge] TARGET [SECONDS [options]] (scripts/fuzz.sh --list)"}
shift
case " $(echo $targets) " in
    *" $target "*) ;;
    *) echo "no fuzz target $target; targets: $(echo $targets)" >&2; exit 2 ;;
esac

scripts/install-missing.sh clang-14 libclang-rt-14-dev
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DHOSTALYX_FUZZ=ON -DBUILD_TESTING=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# One build at a time when two fuzzers are started together.
flock build-fuzz/.build-lock cmake --build build-fuzz --target "fuzz_$target" -j"$(nproc)" >/dev/null

binary=build-fuzz/tests/fuzz/fuzz_$target
seeds=tests/fuzz/corpus/$target
work=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
mkdir -p "$seeds" "$work" "$artifacts"
pin=""
[ -n "${FUZZ_CPU:-}" ] && pin="taskset -c $FUZZ_CPU"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

if $merge; then
    # The smallest set of inputs that covers what the committed corpus and the work corpus cover.
    merged=build-fuzz/merged/$target
    rm -rf "$merged"
    mkdir -p "$merged"
    $pin "$binary" -merge=1 -max_len=16384 "$merged" "$seeds" "$work"
    rm -f "$seeds"/*
    cp "$merged"/* "$seeds"/
    echo "$target: $(ls "$seeds" | wc -l) inputs, $(du -sk "$seeds" | cut -f1) KiB in $seeds"
    exit 0
fi

seconds=${1:-600}
[ $# -gt 0 ] && shift
# A parser that needs more than ten seconds for 16 KiB of text hangs as far as the agent goes.
exec $pin "$binary" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$work" "$seeds"
