#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and runs
# the test suite there. Run as root, after scripts/setup.sh has installed what the build needs.
# The daemons the end-to-end tests start detach from the test's output, so every sanitizer report,
# the daemons' included, goes to a file in build-asan/sanitizer-reports; any report fails the run.
set -eu
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DHOSTALYX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan -j"$(nproc)" >/dev/null

reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
(cd build-asan && ctest --output-on-failure -j2 --timeout 600 "$@") || status=$?
if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
        echo "=== $report"
        cat "$report"
    done
    echo "sanitizer reports: $(ls "$reports" | wc -l)" >&2
    status=1
fi
exit $status
