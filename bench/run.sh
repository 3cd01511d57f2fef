#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR] - measures hostalyxd on loopback, each figure beside a floor taken in the
# same run, and prints the ratios and the targets.
#
#   round trip of GETVER# on one persistent TCP connection and with a new connection per request
#       (p50/p90/p99), against floorsrv, a bare C server answering the same line
#   UDP echo round trip, against floorsrv's UDP echo
#   launch to the first GETVER# reply (median of several launches): raw, the cost of the private
#       mount namespace alone, and the difference; floorsrv launched the same way beside it
#   idle memory (PSS, RSS from /proc/PID/smaps_rollup) after the requests above and a pause
#
# BUILD_DIR holds hostalyxd (default: build, relative to the repository). Run as root: the daemon
# runs in a private mount namespace with temporary directories over /opt and /var/run, so the
# host's files are never touched. Only 127.0.0.1 is used. Knobs (environment): BENCH_REQUESTS (2000
# per run), BENCH_ROUNDS (5), BENCH_LAUNCHES (7), BENCH_SETTLE_S (2).
#
# Round trips are taken twice: with client and servers on any CPU (as they run in practice), and
# with all of them on CPU 0, which leaves out the cost of waking a process on another CPU (tens of
# µs on some VMs, and it depends on where the scheduler happens to put each process). Absolute
# times drift from run to run on shared machines: read the ratios. PSS splits shared pages among
# the processes mapping them, so it is also shown as if no other process mapped Qt or ICU.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
daemon=$build/hostalyxd

requests=${BENCH_REQUESTS:-2000}
rounds=${BENCH_ROUNDS:-5}
launches=${BENCH_LAUNCHES:-7}
settle_s=${BENCH_SETTLE_S:-2}
noreply_ms=20 # a GETVER# reply takes well under a millisecond; no reply by then means dropped
port_lo=20000 port_hi=32000

# Targets on this kind of machine (2 cores).
target_getver_ratio=2.5
target_udp_ratio=1.1
target_launch_ms=10
target_pss_kb=5120

die() { echo "bench: $*" >&2; exit 1; }
[ -x "$daemon" ] || die "no $daemon (build first: scripts/setup.sh)"
[ "$(id -u)" = 0 ] || die "run as root (the daemon runs in a private mount namespace)"
for tool in gcc unshare taskset; do command -v "$tool" >/dev/null || die "$tool is needed"; done

work=$(mktemp -d /tmp/hostalyx-bench.XXXXXX) || die "mktemp failed"
root=$work/root
mkdir -p "$root/opt/corvanta/vistrel/agent" "$root/run"
ini=$root/opt/corvanta/vistrel/agent/hostalyx.ini
pidfile=$root/run/hostalyxd.pid
# The daemon's view: $root/opt over /opt, $root/run over /var/run; then exec the program.
# shellcheck disable=SC2016 # $1 and $@ belong to the inner shell
chain=(unshare -m sh -c 'mount --bind "$1/opt" /opt && mount --bind "$1/run" /var/run && shift && exec "$@"'
       sh "$root")

daemon_pid="" floor_pid=""

# Stops one process this script started, by its PID: SIGTERM, at most 5 s, then SIGKILL.
stop_pid() {
    local pid=$1 state
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do
        state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 0
        [ "$state" = Z ] && return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
}

# Every daemon PID this script saw is listed in $work/daemon.pids, so that none outlives it.
cleanup() {
    local pid
    stop_pid "$floor_pid"
    if [ -r "$work/daemon.pids" ]; then
        while read -r pid; do stop_pid "$pid"; done <"$work/daemon.pids"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "compiling the measuring tools ..."
gcc -O2 -o "$work/cbench" "$repo/bench/cbench.c" || die "cbench.c does not compile"
gcc -O2 -pthread -o "$work/floorsrv" "$repo/bench/floorsrv.c" || die "floorsrv.c does not compile"
gcc -O2 -o "$work/startprobe" "$repo/bench/startprobe.c" || die "startprobe.c does not compile"

free_port() { "$work/startprobe" port "$port_lo" "$port_hi"; }

# A number field of a flat JSON line on stdin.
jnum() { sed -n "s/.*\"$1\": \(-\{0,1\}[0-9.]*\).*/\1/p"; }

# Median of the numbers on stdin (nothing when there are none).
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Starts the daemon on port $1 in its namespace and waits for its first GETVER# reply; prints the
# probe's JSON line. Sets daemon_pid, so it must not run in a subshell (no pipeline).
start_daemon() {
    printf '[AGENT]\nTCPPort=%s\n' "$1" >"$ini"
    rm -f "$pidfile"
    "$work/startprobe" reply "$1" -- "${chain[@]}" "$daemon"
    local rc=$?
    for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.05; done
    daemon_pid=$(cat "$pidfile" 2>/dev/null)
    [ -n "$daemon_pid" ] && echo "$daemon_pid" >>"$work/daemon.pids"
    return $rc
}

stop_daemon() { stop_pid "$daemon_pid"; daemon_pid=""; }

# ---------------------------------------------------------------------------------------------
# Round trips

floor_port=$(free_port) || die "no free port"
"$work/floorsrv" "$floor_port" 600 </dev/null >/dev/null 2>&1 &
floor_pid=$!
daemon_port=$(free_port) || die "no free port"
[ "$daemon_port" != "$floor_port" ] || daemon_port=$(free_port) || die "no free port"
start_daemon "$daemon_port" >/dev/null || die "hostalyxd did not answer GETVER# on port $daemon_port"
# Idle memory as it starts (one reply served), before the load below touches more of Qt.
sleep "$settle_s"
d_pss_start=$(awk '$1 == "Pss:" { print $2 }' "/proc/$daemon_pid/smaps_rollup" 2>/dev/null)
d_rss_start=$(awk '$1 == "Rss:" { print $2 }' "/proc/$daemon_pid/smaps_rollup" 2>/dev/null)
"$work/cbench" --proto line --port "$floor_port" -n 1 -w 0 >/dev/null || die "floorsrv did not answer"

all_cpus="0-$(($(nproc) - 1))"
placements="any"
[ "$(nproc)" -gt 1 ] && placements="any cpu0"
results=$work/roundtrips.jsonl
for placement in $placements; do
    client=()
    if [ "$placement" = cpu0 ]; then
        # Every thread, present and future (they inherit the mask), of both servers, and the client.
        for pid in "$daemon_pid" "$floor_pid"; do
            taskset -a -p -c 0 "$pid" >/dev/null || die "taskset failed"
        done
        client=(taskset -c 0)
    fi
    echo "round trips ($placement): $rounds rounds x $requests requests per server and kind ..."
    for r in $(seq "$rounds"); do
        for proto in line line-newconn udp; do
            if [ $((r % 2)) = 1 ]; then order="floor daemon"; else order="daemon floor"; fi
            for who in $order; do
                if [ "$who" = floor ]; then port=$floor_port; else port=$daemon_port; fi
                "${client[@]}" "$work/cbench" --proto "$proto" --port "$port" -n "$requests" -w 100 \
                    --timeout-ms "$noreply_ms" --max-seconds 10 --label "$who/$placement" --round "$r" \
                    >>"$results" || die "$who answered no $proto request on port $port"
            done
        done
        # The same bare server, but building each reply on a new thread: what a thread per request
        # costs by itself.
        "${client[@]}" "$work/cbench" --proto line --request 'THREAD#' --port "$floor_port" -n "$requests" -w 100 \
            --timeout-ms "$noreply_ms" --max-seconds 10 --label "floorthread/$placement" --round "$r" \
            >>"$results" || die "floorsrv answered no THREAD# request"
    done
    taskset -a -p -c "$all_cpus" "$daemon_pid" >/dev/null
    taskset -a -p -c "$all_cpus" "$floor_pid" >/dev/null
done

# rt WHO/PLACEMENT PROTO FIELD: median over the rounds; rt_total ...: sum over the rounds.
rows() { grep "\"label\": \"$1\"" "$results" | grep "\"proto\": \"c-$2\""; }
rt() { rows "$1" "$2" | jnum "$3" | median; }
rt_total() { rows "$1" "$2" | jnum "$3" | awk '{ s += $1 } END { printf "%d", s }'; }

# ---------------------------------------------------------------------------------------------
# Idle memory, after the requests above and a pause

sleep "$settle_s"
rollup() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null; }
threads() { awk '$1 == "Threads:" { print $2 }' "/proc/$1/status" 2>/dev/null; }
uss() { awk '$1 ~ /^Private_(Clean|Dirty):$/ { s += $2 } END { if (NR) print s }' "/proc/$1/smaps_rollup" 2>/dev/null; }
d_pss=$(rollup "$daemon_pid" Pss) d_rss=$(rollup "$daemon_pid" Rss) d_uss=$(uss "$daemon_pid")
d_anon=$(rollup "$daemon_pid" Pss_Anon) d_file=$(rollup "$daemon_pid" Pss_File)
d_threads=$(threads "$daemon_pid")
f_pss=$(rollup "$floor_pid" Pss) f_rss=$(rollup "$floor_pid" Rss) f_uss=$(uss "$floor_pid")
f_anon=$(rollup "$floor_pid" Pss_Anon) f_file=$(rollup "$floor_pid" Pss_File)
f_threads=$(threads "$floor_pid")
# Qt and ICU pages that other processes share are split with them in PSS; counted in full, they
# give the daemon's PSS as the only Qt program on the host (the usual case on a server).
d_pss_own=$(awk -v pss="$d_pss" '/^[0-9a-f]+-[0-9a-f]+ / { lib = ($6 ~ /\/lib(Qt5|icu)[^\/]*$/) }
                lib && $1 == "Rss:" { extra += $2 } lib && $1 == "Pss:" { extra -= $2 }
                END { if (pss != "") printf "%d", pss + extra }' "/proc/$daemon_pid/smaps" 2>/dev/null)
qt_core=$(awk '$6 ~ /libQt5Core/ { print $6; exit }' "/proc/$daemon_pid/maps" 2>/dev/null)
qt_sharers=0
if [ -n "$qt_core" ]; then
    for maps in /proc/[0-9]*/maps; do
        [ "$maps" = "/proc/$daemon_pid/maps" ] && continue
        grep -qF "$qt_core" "$maps" 2>/dev/null && qt_sharers=$((qt_sharers + 1))
    done
fi
# The daemon's PSS by mapped file (anonymous memory as [anon]), largest first.
top_maps=$(awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "") ? "[anon]" : $6; sub(".*/", "", name) }
                $1 == "Pss:" { pss[name] += $2 }
                END { for (n in pss) if (pss[n] >= 64) printf "%d %s\n", pss[n], n }' \
               "/proc/$daemon_pid/smaps" 2>/dev/null | sort -rn | head -n 8 |
           awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')

stop_daemon
stop_pid "$floor_pid"
floor_pid=""

# ---------------------------------------------------------------------------------------------
# Launch to the first reply

echo "start-up: $launches launches each of the daemon, floorsrv and /bin/true through the namespace chain ..."
launch_log=$work/launch.jsonl
for _ in $(seq "$launches"); do
    "$work/startprobe" exit -- "${chain[@]}" /bin/true | sed 's/^{/{"who": "chain", /' >>"$launch_log"

    port=$(free_port) || die "no free port"
    start_daemon "$port" >"$work/probe.json"
    sed 's/^{/{"who": "daemon", /' "$work/probe.json" >>"$launch_log"
    stop_daemon

    port=$(free_port) || die "no free port"
    "$work/startprobe" reply "$port" --stop-child -- "${chain[@]}" "$work/floorsrv" "$port" 30 |
        sed 's/^{/{"who": "floor", /' >>"$launch_log"
done
launch_stat() { grep "\"who\": \"$1\"" "$launch_log" | grep '"ok": true' | jnum "$2" | median; }
launch_ok() { grep "\"who\": \"$1\"" "$launch_log" | grep -c '"ok": true'; }
chain_us=$(launch_stat chain us)
raw_us=$(launch_stat daemon us)
launcher_us=$(launch_stat daemon child_exit_us)
floor_raw_us=$(launch_stat floor us)
net_us=$(awk -v r="$raw_us" -v c="$chain_us" 'BEGIN { if (r != "" && c != "") printf "%.1f", r - c }')
floor_net_us=$(awk -v r="$floor_raw_us" -v c="$chain_us" 'BEGIN { if (r != "" && c != "") printf "%.1f", r - c }')

# ---------------------------------------------------------------------------------------------
# Report

ms() { awk -v u="$1" 'BEGIN { if (u == "") print "-"; else printf "%.2f", u / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print "-"; else printf "%.2fx", a / b }'; }
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT.
verdict() {
    if [ -z "$1" ] || [ "$1" = - ]; then echo "no figure"; return; fi
    awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0) ? "met" : "NOT met" }'
}

echo
echo "hostalyxd benchmark: $(nproc) CPUs, Linux $(uname -r), $daemon"
echo "127.0.0.1; medians over $rounds rounds of $requests requests, floor and daemon alternating"
declare -A verdicts
for placement in $placements; do
    echo
    case $placement in
        any) echo "client and servers on any CPU" ;;
        cpu0) echo "client and servers all on CPU 0 (no cross-CPU wake-ups)" ;;
    esac
    printf '%-36s %10s %10s %9s   %s\n' "round trip (us)" daemon floor ratio target
    for proto in line line-newconn udp; do
        case $proto in
            line) title="GETVER#, one connection"; limit=$target_getver_ratio ;;
            line-newconn) title="GETVER#, connection per request"; limit=$target_getver_ratio ;;
            udp) title="UDP echo"; limit=$target_udp_ratio ;;
        esac
        for p in p50 p90 p99; do
            d=$(rt "daemon/$placement" "$proto" "${p}_us") f=$(rt "floor/$placement" "$proto" "${p}_us")
            label="  $p" target=""
            if [ $p = p50 ]; then
                label="$title $p"
                verdicts[$proto/$placement]=$(verdict "$(ratio "$d" "$f" | tr -d x)" "$limit")
                target="<= ${limit}x: ${verdicts[$proto/$placement]}"
            fi
            printf '%-36s %10s %10s %9s   %s\n' "$label" "${d:--}" "${f:--}" "$(ratio "$d" "$f")" "$target"
        done
    done
    d=$(rt "daemon/$placement" line p50_us) f=$(rt "floorthread/$placement" line p50_us)
    printf '%-36s %10s %10s %9s   %s\n' "  vs a thread-per-request floor, p50" "${d:--}" "${f:--}" "$(ratio "$d" "$f")" \
        "(the floor server replying from a new thread)"
    echo "no reply within $noreply_ms ms (daemon/floor, of $((rounds * requests)) each):" \
        "one connection $(rt_total "daemon/$placement" line noreply)/$(rt_total "floor/$placement" line noreply)," \
        "per request $(rt_total "daemon/$placement" line-newconn noreply)/$(rt_total "floor/$placement" line-newconn noreply)," \
        "UDP $(rt_total "daemon/$placement" udp noreply)/$(rt_total "floor/$placement" udp noreply)"
done

launch_verdict=$(verdict "$(ms "$net_us")" "$target_launch_ms")
echo
echo "launch to first GETVER# reply (ms, median of $launches; answered: daemon $(launch_ok daemon)," \
    "floor $(launch_ok floor))"
printf '  %-46s %8s\n' "namespace chain alone (exec /bin/true)" "$(ms "$chain_us")"
printf '  %-46s %8s   floor %s\n' "raw: chain + program + first reply" "$(ms "$raw_us")" "$(ms "$floor_raw_us")"
printf '  %-46s %8s   floor %s   target < %s ms: %s\n' "net: raw - chain" "$(ms "$net_us")" \
    "$(ms "$floor_net_us")" "$target_launch_ms" "$launch_verdict"
printf '  %-46s %8s\n' "launcher exited after its fork (raw)" "$(ms "$launcher_us")"
echo "  (the chain figure includes the exit of /bin/true, so a floor's net figure can dip below 0)"

pss_verdict=$(verdict "$d_pss_own" "$target_pss_kb")
pss_start_verdict=$(verdict "$d_pss_start" "$target_pss_kb")
echo
echo "idle memory (kB) just started, one reply served, ${settle_s} s idle"
printf '  %-16s %10s   target <= %s kB: %s\n' PSS "${d_pss_start:--}" "$target_pss_kb" "$pss_start_verdict"
printf '  %-16s %10s\n' RSS "${d_rss_start:--}"
echo
echo "idle memory (kB) after the round trips and ${settle_s} s idle"
printf '  %-16s %10s %10s\n' "" daemon floor
printf '  %-16s %10s %10s   (%s other processes map Qt here)\n' PSS "${d_pss:--}" "${f_pss:--}" "$qt_sharers"
printf '  %-16s %10s %10s   target <= %s kB: %s\n' "PSS, Qt unshared" "${d_pss_own:--}" "" "$target_pss_kb" \
    "$pss_verdict"
printf '  %-16s %10s %10s\n' RSS "${d_rss:--}" "${f_rss:--}"
printf '  %-16s %10s %10s\n' "USS (private)" "${d_uss:--}" "${f_uss:--}"
printf '  %-16s %10s %10s\n' "PSS anon" "${d_anon:--}" "${f_anon:--}"
printf '  %-16s %10s %10s\n' "PSS files" "${d_file:--}" "${f_file:--}"
printf '  %-16s %10s %10s\n' threads "${d_threads:--}" "${f_threads:--}"
echo "  daemon PSS by mapping (kB): ${top_maps:--}"

# One JSON line for tools.
jv() { echo "${1:-null}"; }
echo
{
    printf '{"cpus": %s' "$(nproc)"
    for placement in $placements; do
        for proto in line line-newconn udp; do
            key=${proto//-/_}_$placement
            printf ', "%s_p50_us": %s, "%s_floor_p50_us": %s, "%s_noreply": %s' \
                "$key" "$(jv "$(rt "daemon/$placement" "$proto" p50_us)")" \
                "$key" "$(jv "$(rt "floor/$placement" "$proto" p50_us)")" \
                "$key" "$(jv "$(rt_total "daemon/$placement" "$proto" noreply)")"
        done
    done
    printf ', "launch_raw_us": %s, "launch_chain_us": %s, "launch_net_us": %s' \
        "$(jv "$raw_us")" "$(jv "$chain_us")" "$(jv "$net_us")"
    printf ', "pss_start_kb": %s' "$(jv "$d_pss_start")"
    printf ', "pss_kb": %s, "pss_qt_unshared_kb": %s, "rss_kb": %s, "floor_pss_kb": %s' \
        "$(jv "$d_pss")" "$(jv "$d_pss_own")" "$(jv "$d_rss")" "$(jv "$f_pss")"
    printf ', "targets": {'
    for placement in $placements; do
        printf '"getver_%s": "%s", "getver_newconn_%s": "%s", "udp_%s": "%s", ' \
            "$placement" "${verdicts[line/$placement]}" "$placement" "${verdicts[line-newconn/$placement]}" \
            "$placement" "${verdicts[udp/$placement]}"
    done
    printf '"launch": "%s", "pss_start": "%s", "pss": "%s"}}\n' "$launch_verdict" "$pss_start_verdict" "$pss_verdict"
}
