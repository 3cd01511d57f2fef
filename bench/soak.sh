#!/usr/bin/env bash
# bench/soak.sh [BUILD_DIR] - load and soak of hostalyxd (a measuring script, not a test).
#
# Runs the daemon as in production (it forks and detaches) in a private mount namespace, with
# temporary directories over /opt and /var/run, and fake tools first on its PATH where the real tool
# would be slow or would need hardware or a network this machine lacks: iostat (the real one takes 2
# s), ipmitool, smartctl, sensors, service, systemctl, lpstat and lpoptions, each printing a recorded
# output from tests/data. The real free, ps, getent, rpm and ping (to 127.0.0.1) are used. Then, from
# bench/soak.py, on 127.0.0.1 only:
#
#   a) SOAK_CONNS (1000) connections held open together, each answered once (GETVER#), then closed
#   b) SOAK_REQUESTS (100,000) mixed requests of every read-only type from SOAK_CLIENTS (50)
#      clients, some vanishing mid-command (closing or resetting right after sending)
#   c) the same again
#
# and reports crashes, malformed replies, requests sent on a free slot that got no reply, the
# daemon's file descriptors, threads and tool processes after each phase against its idle count,
# and its PSS growth from phase b to phase c (goal < 1 MiB). Prints a summary and a JSON line; exits
# 1 when a check fails.
#
# Never sends SVCOPER, RUNAPP, RUNSCRIPT, TURNOFF or SENDSETS. Run as root. Knobs (environment):
# SOAK_CONNS, SOAK_REQUESTS, SOAK_CLIENTS, SOAK_PHASE_S (270: the time bound of phases b and c each),
# SOAK_SEED (1). The whole run takes a few minutes on a 2-core machine; scale SOAK_REQUESTS down for
# a quick look.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
daemon=$build/hostalyxd

die() { echo "soak: $*" >&2; exit 2; }
[ -x "$daemon" ] || die "no $daemon (build first: scripts/setup.sh)"
[ "$(id -u)" = 0 ] || die "run as root (the daemon runs in a private mount namespace)"
for tool in python3 unshare; do command -v "$tool" >/dev/null || die "$tool is needed"; done
for knob in "${SOAK_CONNS:-1}" "${SOAK_REQUESTS:-1}" "${SOAK_CLIENTS:-1}" "${SOAK_PHASE_S:-1}" "${SOAK_SEED:-1}"; do
    case $knob in '' | *[!0-9]*) die "knobs take whole numbers" ;; esac
done

work=$(mktemp -d /tmp/hostalyx-soak.XXXXXX) || die "mktemp failed"
root=$work/root
mkdir -p "$root/opt/corvanta/vistrel/agent" "$root/run" "$work/bin" "$work/out" "$work/data/tree/sub"

# Ends the daemon if soak.py could not (by the PID it recorded), and removes the work directory.
cleanup() {
    local pid
    pid=$(cat "$work/daemon.pid" 2>/dev/null)
    if [ -n "$pid" ] && [ -d "/proc/$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = hostalyxd ]; then
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 100); do [ -d "/proc/$pid" ] || break; sleep 0.05; done
        kill -KILL "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------------------------------------
# Fake tools, each printing a recorded output

data=$repo/tests/data
copy() { cp "$data/$1" "$work/out/$2" || die "missing recorded output tests/data/$1"; }
copy getdiskusage/debian-sysstat12-xd-1-3-vda.txt iostat.txt
copy getipmilist/supermicro-sensor-list-nr-status-negative-thresholds-trailing-spaces.txt ipmi-list.txt
copy getipmiparam/supermicro-cpu1-temp-threshold-full.txt ipmi-get.txt
copy getsmartdrvlist/linuxfabrik-sat-and-nvme-scan.txt smartctl-scan.txt
copy getsmartdrvlist/samsung-pm883-sata-ssd-smartctl66-debian.txt smartctl-i.txt
copy getsmart/liteon-ssd-lct512-smartctl66.txt smartctl-a.txt
copy getmbsensorstree/raw-Au-two-coretemp-power-meter-atk0110.txt sensors.txt
copy getsvclist/debian-status-all-plus-minus.txt service-status-all.txt
copy getsvclist/hand-made-list-units-all-ascii-markers.txt systemctl-list-units.txt
copy getprrnlist/ubuntu-2010-five-printers-idle.txt lpstat.txt
copy getprnstate/de-cups-pdf-MeinPDFDrucker-p.txt lpoptions.txt

fake() {
    printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
    chmod 755 "$work/bin/$1"
}
out=$work/out
fake iostat "exec cat '$out/iostat.txt'"
fake ipmitool "case \" \$* \" in *' get '*) exec cat '$out/ipmi-get.txt' ;; *' sensor'*) exec cat '$out/ipmi-list.txt' ;; esac; exit 1"
fake smartctl "case \" \$* \" in *' -d nvme '*) exit 0 ;; *' --scan '*) exec cat '$out/smartctl-scan.txt' ;;
*' -i '*) exec cat '$out/smartctl-i.txt' ;; *' -a '*) exec cat '$out/smartctl-a.txt' ;; esac; exit 1"
fake sensors "exec cat '$out/sensors.txt'"
fake service "case \"\$1\" in --status-all) exec cat '$out/service-status-all.txt' ;; esac
[ \"\$2\" = status ] && { echo \"\$1 is running\"; exit 0; }; exit 1"
fake systemctl "case \"\$1\" in is-active) echo active; exit 0 ;; list-units) exec cat '$out/systemctl-list-units.txt' ;; esac; exit 1"
fake lpstat "exec cat '$out/lpstat.txt'"
fake lpoptions "exec cat '$out/lpoptions.txt'"

# Files and folders for the file commands: a small log holding the searched text, a tree of files.
for i in $(seq 200); do echo "line $i of the log" >>"$work/data/app.log"; done
echo "a needle in the log" >>"$work/data/app.log"
for i in $(seq 60); do echo "$i" >"$work/data/tree/f$i"; echo "$i" >"$work/data/tree/sub/g$i"; done

port=$(python3 - <<'EOF'
import random, socket
for _ in range(500):
    p = random.randint(20000, 32000)
    try:
        for family, kind in ((socket.AF_INET, socket.SOCK_STREAM), (socket.AF_INET, socket.SOCK_DGRAM)):
            with socket.socket(family, kind) as s:
                s.bind(("0.0.0.0", p))
        print(p)
        break
    except OSError:
        pass
EOF
)
[ -n "$port" ] || die "no free port"
printf '[AGENT]\nTCPPort=%s\n' "$port" >"$root/opt/corvanta/vistrel/agent/hostalyx.ini"
device=$(awk '$2 == "/" { print $1; exit }' /proc/mounts)
ipmi=$("$build/hostalyx-query" -e soakpass 2>/dev/null | head -n 1)

python3 "$repo/bench/soak.py" --daemon "$daemon" --root "$root" --fakebin "$work/bin" --data "$work/data" \
    --port "$port" --pid-record "$work/daemon.pid" --device "${device:-/dev/root}" --ipmi "${ipmi:-x}" \
    --conns "${SOAK_CONNS:-1000}" --requests "${SOAK_REQUESTS:-100000}" --clients "${SOAK_CLIENTS:-50}" \
    --phase-seconds "${SOAK_PHASE_S:-270}" --seed "${SOAK_SEED:-1}" ${SOAK_EXTRA:-}
