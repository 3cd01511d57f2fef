#!/bin/sh
# The Debian package, built from this build tree and checked without installing anything on this
# host: its control fields and file list; its maintainer scripts, run in a private mount namespace
# with a stand-in systemctl, where systemd runs and where it does not; and what it holds, unpacked
# in a scratch root: the binaries, the unit (systemd-analyze verify), the man pages, the logrotate
# file.
#   check_package.sh CMAKE BUILD_DIR VERSION UNIT_PATH   (UNIT_PATH as the package holds it)
set -eu
cmake=$1
build_dir=$2
version=$3
unit_path=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --build "$build_dir" --target package >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log"; fail "the package did not build"; }
arch=$(dpkg --print-architecture)
deb="$build_dir/hostalyxd_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

# --- Control fields -----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hostalyxd ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = admin ] || fail "Section: $(field Section)"
[ "$(field Recommends)" = "procps, smartmontools, lm-sensors, sysstat, ipmitool, cups-client, iputils-ping, rpm" ] ||
    fail "Recommends: $(field Recommends)"
# The library dependencies are computed from the binaries.
for library in libc6 libqt5core5a libqt5network5 libqt5xml5 libstdc++6; do
    field Depends | tr ',' '\n' | grep -q "^ *$library (>= " || fail "Depends lacks $library: $(field Depends)"
done

# --- Files ----------------------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/files"
sort >"$scratch/expected" <<EOF
./etc/logrotate.d/hostalyxd
.$unit_path
./usr/bin/hostalyx-query
./usr/sbin/hostalyxd
./usr/share/man/man1/hostalyx-query.1.gz
./usr/share/man/man8/hostalyxd.8.gz
EOF
diff -u "$scratch/expected" "$scratch/files" || fail "unexpected file list"
# The agent's folder is there for its settings and log; the settings file itself never is.
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qx './opt/corvanta/vistrel/agent/' || fail "no agent folder"

dpkg-deb -e "$deb" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = /etc/logrotate.d/hostalyxd ] || fail "conffiles"
for script in postinst prerm postrm; do
    [ "$(stat -c %a "$scratch/control/$script")" = 755 ] || fail "$script is not executable"
done

# --- Maintainer scripts -------------------------------------------------------------------------
# A stand-in systemctl that only records its arguments. Each script runs in a mount namespace of its
# own with an empty /run (systemd "runs" when /run/systemd/system exists there) and the scratch
# directory over /opt.
mkdir -p "$scratch/fake" "$scratch/opt/corvanta/vistrel/agent"
cat >"$scratch/fake/systemctl" <<EOF
#!/bin/sh
echo "\$*" >>"$scratch/calls"
EOF
chmod 755 "$scratch/fake/systemctl"
settings="$scratch/opt/corvanta/vistrel/agent/hostalyx.ini"
printf '[AGENT]\nUsePasswd=true\n' >"$settings"

# run_script SYSTEMD(yes|no) SCRIPT ARGUMENTS...: the calls it made, one line each, in $scratch/calls
run_script() {
    systemd=$1
    script=$2
    shift 2
    : >"$scratch/calls"
    unshare -m sh -c '
        mount -t tmpfs tmpfs /run && mount --bind "$1/opt" /opt || exit 99
        if [ "$2" = yes ]; then mkdir -p /run/systemd/system; fi
        fake=$1/fake script=$1/control/$3
        shift 3
        PATH="$fake:$PATH" exec sh "$script" "$@"' sh "$scratch" "$systemd" "$script" "$@" \
        >"$scratch/script.out" 2>&1 || { cat "$scratch/script.out"; fail "$script $* failed"; }
}
expect_calls() {
    printf '%s' "$1" >"$scratch/expected-calls"
    diff -u "$scratch/expected-calls" "$scratch/calls" || fail "$2"
}
newline='
'

run_script yes postinst configure ""
expect_calls "daemon-reload${newline}enable hostalyxd.service${newline}start hostalyxd.service${newline}" \
    "first installation where systemd runs"
run_script yes postinst configure 8.0
expect_calls "daemon-reload${newline}try-restart hostalyxd.service${newline}" "upgrade where systemd runs"
run_script yes prerm upgrade 8.2
expect_calls "" "prerm of an upgrade"
run_script yes prerm remove
expect_calls "stop hostalyxd.service${newline}disable hostalyxd.service${newline}" "prerm of a removal"
run_script yes postrm remove
expect_calls "daemon-reload${newline}" "postrm of a removal"
run_script yes postrm purge
expect_calls "daemon-reload${newline}" "postrm of a purge"
grep -q 'hostalyx.ini are kept' "$scratch/script.out" || fail "the purge does not say the settings are kept"
for step in "postinst configure" "postinst configure 8.0" "prerm remove" "postrm remove" "postrm purge"; do
    # shellcheck disable=SC2086
    run_script no $step
    expect_calls "" "$step where systemd does not run"
done
[ "$(cat "$settings")" = "$(printf '[AGENT]\nUsePasswd=true')" ] || fail "the settings file did not survive"

# --- What the package holds, unpacked -----------------------------------------------------------
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# The daemon in a namespace of its own, as the tests run it: should it start after all, it cannot
# touch this host's files.
mkdir -p "$scratch/ns/opt" "$scratch/ns/run"
shown=$(unshare -m sh -c 'mount --bind "$1/opt" /opt && mount --bind "$1/run" /var/run && exec "$2" --version' \
    sh "$scratch/ns" "$root/usr/sbin/hostalyxd") || fail "hostalyxd --version"
[ "$shown" = "hostalyxd $version" ] || fail "hostalyxd --version printed: $shown"
[ ! -e "$scratch/ns/run/hostalyxd.pid" ] || fail "hostalyxd --version started the daemon"
"$root/usr/bin/hostalyx-query" --help >"$scratch/help" || fail "hostalyx-query --help"
grep -q -- '--survey' "$scratch/help" || fail "hostalyx-query --help does not show --survey"

unit="$root$unit_path"
for line in Type=forking PIDFile=/run/hostalyxd.pid ExecStart=/usr/sbin/hostalyxd Restart=on-failure \
    After=network-online.target Wants=network-online.target WantedBy=multi-user.target; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
# systemd-analyze checks that the daemon is there to run: point the unit at the unpacked one, and man
# at the unpacked pages for its Documentation= line. Any message is a finding.
mkdir -p "$scratch/unit"
sed "s|^ExecStart=/usr/sbin/hostalyxd|ExecStart=$root/usr/sbin/hostalyxd|" "$unit" >"$scratch/unit/hostalyxd.service"
MANPATH="$root/usr/share/man" systemd-analyze verify "$scratch/unit/hostalyxd.service" >"$scratch/verify" 2>&1 ||
    { cat "$scratch/verify"; fail "systemd-analyze verify"; }
[ ! -s "$scratch/verify" ] || { cat "$scratch/verify"; fail "systemd-analyze verify has findings"; }

for page in man8/hostalyxd.8.gz man1/hostalyx-query.1.gz; do
    MANWIDTH=80 man -l --warnings=w "$root/usr/share/man/$page" >"$scratch/page" 2>"$scratch/warnings" ||
        fail "man -l $page"
    [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "man -l $page has warnings"; }
    [ -s "$scratch/page" ] || fail "man -l $page is empty"
done
grep -q "hostalyxd $version" "$scratch/page" || fail "the man page does not name the version"

logrotate --debug -s "$scratch/logrotate.state" "$root/etc/logrotate.d/hostalyxd" >"$scratch/logrotate" 2>&1 ||
    { cat "$scratch/logrotate"; fail "logrotate --debug"; }
! grep -qi error "$scratch/logrotate" || { cat "$scratch/logrotate"; fail "logrotate --debug reports errors"; }
grep -q 'rotating pattern: /opt/corvanta/vistrel/agent/hostalyx.log' "$scratch/logrotate" ||
    { cat "$scratch/logrotate"; fail "logrotate does not rotate the agent's log"; }

echo "package $deb: control fields, files, maintainer scripts, binaries, unit, man pages, logrotate file checked"
