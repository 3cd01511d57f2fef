#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite. Run as root: the end-to-end tests
# start the real daemon in private mount namespaces, so the host's files stay untouched.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
ctest --output-on-failure -j2 --timeout 300
