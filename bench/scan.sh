#!/usr/bin/env bash
# bench/scan.sh [BUILD_DIR] - times the daemon's file scan and folder walk against the standard tools
# on the same inputs, each figure with its ratio and its target.
#
#   FILEEXISTS over a 1 GiB log for a text it does not hold (a full scan), case kept, against
#       grep -F -c; case ignored, against grep -F -i -c (both in a UTF-8 locale, as the daemon reads)
#   FOLDERSIZE of a tree of 15,000 files, against du -sb --apparent-size
#
# The inputs are built in a temporary directory (SCAN_DIR, default /var/tmp) and removed at the end.
# The real daemon runs as in bench/run.sh: in a private mount namespace with temporary directories
# over /opt and /var/run, so the host's settings and log are never touched; requests go over
# 127.0.0.1, each timed by cbench from the request to the reply (a round trip costs well under a
# millisecond). The page cache is warmed before timing; the tool and the daemon take turns, and each
# figure is the median of the rounds. Speed is the inverse of time, so a ratio of 1.00x means as
# fast as the tool. Run as root. Knobs (environment): SCAN_ROUNDS (5), SCAN_LOG_MB (1024),
# SCAN_FILES (15000), SCAN_DIR.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
daemon=$build/hostalyxd

rounds=${SCAN_ROUNDS:-5}
log_mb=${SCAN_LOG_MB:-1024}
files=${SCAN_FILES:-15000}
port_lo=20000 port_hi=32000
export LC_ALL=C.UTF-8

target_scan=1.0
target_scan_icase=0.8
target_walk=0.9

die() { echo "bench: $*" >&2; exit 1; }
[ -x "$daemon" ] || die "no $daemon (build first: scripts/setup.sh)"
[ "$(id -u)" = 0 ] || die "run as root (the daemon runs in a private mount namespace)"
for tool in gcc unshare grep du awk truncate xargs; do command -v "$tool" >/dev/null || die "$tool is needed"; done

work=$(mktemp -d "${SCAN_DIR:-/var/tmp}/hostalyx-scan.XXXXXX") || die "mktemp failed"
root=$work/root
mkdir -p "$root/opt/corvanta/vistrel/agent" "$root/run"
ini=$root/opt/corvanta/vistrel/agent/hostalyx.ini
pidfile=$root/run/hostalyxd.pid
# shellcheck disable=SC2016 # $1 and $@ belong to the inner shell
chain=(unshare -m sh -c 'mount --bind "$1/opt" /opt && mount --bind "$1/run" /var/run && shift && exec "$@"'
       sh "$root")
daemon_pid=""

# Stops the daemon this script started, by its PID: SIGTERM, at most 5 s, then SIGKILL.
stop_daemon() {
    local state
    [ -n "$daemon_pid" ] && [ -d "/proc/$daemon_pid" ] || return 0
    kill -TERM "$daemon_pid" 2>/dev/null
    for _ in $(seq 100); do
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$daemon_pid/stat" 2>/dev/null) || return 0
        [ "$state" = Z ] && return 0
        sleep 0.05
    done
    kill -KILL "$daemon_pid" 2>/dev/null
}
cleanup() { stop_daemon; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "compiling the measuring tools ..."
gcc -O2 -o "$work/cbench" "$repo/bench/cbench.c" || die "cbench.c does not compile"
gcc -O2 -o "$work/startprobe" "$repo/bench/startprobe.c" || die "startprobe.c does not compile"

# ---------------------------------------------------------------------------------------------
# Inputs

log=$work/syslog.log
echo "writing a ${log_mb} MiB log ..."
# Syslog-like lines from a fixed seed; one in ten carries Cyrillic text, as logs of Russian hosts do.
awk -v limit=$((log_mb * 1048576)) 'BEGIN {
    srand(1)
    split("sshd cron kernel systemd nginx postfix/smtpd dockerd hostalyxd", prog, " ")
    split("Accepted publickey for|Connection closed by|session opened for user|Started Session of user|" \
          "GET /api/v1/status HTTP/1.1 200|connect from unknown|pam_unix(cron:session): session closed for user|" \
          "Reloading configuration|Соединение закрыто пользователем|disk usage check finished for", msg, "|")
    while (total < limit) {
        line = sprintf("Dec %2d %02d:%02d:%02d host-%d %s[%d]: %s user%d from 10.%d.%d.%d port %d",
            1 + int(rand() * 28), int(rand() * 24), int(rand() * 60), int(rand() * 60), int(rand() * 50),
            prog[1 + int(rand() * 8)], 100 + int(rand() * 60000), msg[1 + int(rand() * 10)], int(rand() * 500),
            int(rand() * 255), int(rand() * 255), int(rand() * 255), 1024 + int(rand() * 60000))
        print line
        total += length(line) + 1
    }
}' >"$log" || die "cannot write $log"
log_size=$(stat -c %s "$log")

tree=$work/tree
echo "writing a tree of $files files ..."
# 100 files a folder, folders two levels deep; sizes from 0 to 64 KiB, some files hidden.
awk -v files="$files" -v tree="$tree" 'BEGIN {
    for (i = 0; i < files; i++) {
        dir = sprintf("%s/d%02d/s%03d", tree, int(i / 1000), int(i / 100))
        if (i % 100 == 0) print dir > "/dev/stderr"
        printf "%d %s/%sf%05d\n", (i * 7919) % 65537, dir, (i % 10 == 0 ? "." : ""), i
    }
}' 2>"$work/dirs" >"$work/files"
xargs mkdir -p <"$work/dirs" || die "cannot make the folders"
# One truncate per size, so that the tree is written in seconds.
sort -n "$work/files" | awk '{ if (NR == 1 || $1 != size) { if (NR > 1) printf "\n"; size = $1; printf "%s", size } printf " %s", $2 }
                             END { printf "\n" }' |
    while read -r size paths; do
        # shellcheck disable=SC2086 # the paths are split on purpose
        truncate -s "$size" $paths || exit 1
    done || die "cannot write the files"

# ---------------------------------------------------------------------------------------------
# The daemon

port=$("$work/startprobe" port "$port_lo" "$port_hi") || die "no free port"
printf '[AGENT]\nTCPPort=%s\n' "$port" >"$ini"
"$work/startprobe" reply "$port" -- "${chain[@]}" "$daemon" >/dev/null || die "hostalyxd did not answer on port $port"
for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.05; done
daemon_pid=$(cat "$pidfile" 2>/dev/null)
[ -n "$daemon_pid" ] || die "no PID file"

# A number field of a flat JSON line on stdin.
jnum() { sed -n "s/.*\"$1\": \(-\{0,1\}[0-9.]*\).*/\1/p"; }
# Median of the numbers on stdin.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# tool_us CMD...: the run time of a tool in µs, from just before its fork to its exit.
tool_us() { "$work/startprobe" exit -- "$@" | jnum us; }

# daemon_us REQUEST EXPECTED: the round trip of one request in µs; dies when the reply differs.
daemon_us() {
    local json sample
    sleep 0.05 # the slot of the previous request of this type is free by then
    json=$("$work/cbench" --proto line-newconn --port "$port" --request "$1" -n 1 -w 0 --timeout-ms 120000 \
           --max-seconds 130)
    sample=$(printf '%s' "$json" | sed -n 's/.*"sample": "\(.*\)"}$/\1/p')
    [ "$sample" = "$2" ] || die "$1 answered \"$sample\", not \"$2\""
    printf '%s' "$json" | jnum p50_us
}

# ---------------------------------------------------------------------------------------------
# Measurements

echo "warming the page cache ..."
cat "$log" >/dev/null
du -sb --apparent-size "$tree" >/dev/null

results=$work/results
# measure NAME TOOL-COMMAND :: REQUEST EXPECTED-REPLY
measure() {
    local name=$1 r t d
    shift
    local tool=()
    while [ "$1" != :: ]; do tool+=("$1"); shift; done
    shift
    echo "$name: $rounds rounds ..."
    for r in $(seq "$rounds"); do
        t=$(tool_us "${tool[@]}") && [ -n "$t" ] || die "${tool[*]} failed"
        d=$(daemon_us "$1" "$2") || exit 1
        printf '%s tool %s\n%s daemon %s\n' "$name" "$t" "$name" "$d" >>"$results"
    done
}

absent_scan() {
    local text=$1 icase=$2 opt=""
    [ "$icase" = -1 ] && opt=-i
    [ "$(grep -F $opt -c -- "$text" "$log")" = 0 ] || die "the log holds \"$text\""
    printf 'FILEEXISTS#%s#-1#-1#-1#%s#%s#-1#0' "$log" "$text" "$icase"
}
scan_reply="AgentReply\$#5\$#$log\$%$log_size\$#"

texts=("kernel panic: not syncing" "Out of memory" "ошибка диска")
for i in "${!texts[@]}"; do
    text=${texts[$i]}
    request=$(absent_scan "$text" 0) && request_icase=$(absent_scan "$text" -1) || exit 1
    measure "scan$i" grep -F -c -- "$text" "$log" :: "$request" "$scan_reply"
    measure "icase$i" grep -F -i -c -- "$text" "$log" :: "$request_icase" "$scan_reply"
done
# The daemon's answer: the sizes of the files (du counts the folders' own sizes as well).
files_size=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
[ -n "$files_size" ] || die "find failed"
measure walk du -sb --apparent-size "$tree" :: "FOLDERSIZE#$tree" "AgentReply\$#0\$#$files_size\$#"

# ---------------------------------------------------------------------------------------------
# Report

fig() { awk -v n="$1" -v w="$2" '$1 == n && $2 == w { print $3 }' "$results" | median; }
ms() { awk -v u="$1" 'BEGIN { if (u == "") print "-"; else printf "%.1f", u / 1000 }'; }
# speed ratio: the tool's time over the daemon's time.
ratio() { awk -v t="$1" -v d="$2" 'BEGIN { if (t == "" || d == "" || d <= 0) print "-"; else printf "%.2f", t / d }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { if (r == "-") print "no figure"; else print (r + 0 >= g + 0) ? "met" : "NOT met" }'; }

echo
echo "hostalyxd scan benchmark: $(nproc) CPUs, Linux $(uname -r), $daemon"
echo "log $log_size bytes; tree of $files files; medians of $rounds rounds; warm page cache; $LC_ALL"
for i in "${!texts[@]}"; do echo "text $((i + 1)): \"${texts[$i]}\" (not in the log)"; done
printf '%-40s %10s %10s %8s   %s\n' "figure (ms)" daemon tool speed target
row() { # NAME TITLE TOOL-NAME TARGET
    local d t r
    d=$(fig "$1" daemon) t=$(fig "$1" tool) r=$(ratio "$t" "$d")
    printf '%-40s %10s %10s %7sx   >= %sx of %s: %s\n' "$2" "$(ms "$d")" "$(ms "$t")" "$r" "$4" "$3" \
        "$(verdict "$r" "$4")"
}
for i in "${!texts[@]}"; do
    row "scan$i" "FILEEXISTS, text $((i + 1))" "grep -F -c" "$target_scan"
    row "icase$i" "FILEEXISTS, text $((i + 1)), case ignored" "grep -F -i -c" "$target_scan_icase"
done
row walk "FOLDERSIZE, $files files" "du -sb --apparent-size" "$target_walk"
