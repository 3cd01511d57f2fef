#!/bin/sh
# Installs what building and testing hostalyxd needs (Debian packages), then configures and builds
# into ./build. Safe to run again: it installs only what is missing.
set -eu
cd "$(dirname "$0")/.."

# Building, then the tools the commands run (their real output is part of the tests), then what
# the package and its checks need: building it, the unit's directory and check, man pages, logrotate.
packages="g++ cmake make qtbase5-dev qttools5-dev qttools5-dev-tools"
packages="$packages procps sysstat util-linux iputils-ping smartmontools lm-sensors ipmitool cups-client rpm"
packages="$packages dpkg-dev pkg-config systemd man-db groff-base logrotate"
# shellcheck disable=SC2086
scripts/install-missing.sh $packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
