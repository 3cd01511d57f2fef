#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR] - measures hostalyxd on loopback against a bare C floor server measured in
# the same run, and prints every figure with the daemon's value, the floor's, their ratio, the goal
# and whether it is met.
#
#   GETVER# round trip, p50: one persistent connection, and a new connection per request
#   GETMEM#0 round trip, p50 (the agent runs free -b), against the floor running free -b itself
#   UDP echo round trip, p50
#   launch to the first GETVER# reply: the daemon forking as in production, less the cost of the
#       private mount namespace it is started in; the floor launched directly
#   PSS as if the daemon were alone on the host: idle 2 s after start, after 100,000 requests and
#       2 s idle, and its growth over the next 100,000
#   requests answered when sent one after another (GETVER# and GETMEM#0)
#   the scan and walk rows, when bench/scan.sh is present
#
# Round trips: the thin C client bench/cbench.c; each round sends its requests to the floor and the
# daemon in turn, in blocks of 50 (which of the two goes first alternates too), so that both see the
# same moments of a shared machine, and takes the p50 of each; a figure is the median of the rounds'
# p50s. Absolute times drift on shared machines: the ratios, measured in one run, are what
# count. Round trips are also shown with the client and both servers on CPU 0 (no
# cross-CPU wake-ups), as an extra view; the goals are judged on the first view (any CPU).
#
# BUILD_DIR holds hostalyxd (default: build, relative to the repository). Run as root: the daemon
# runs in a private mount namespace with temporary directories over /opt and /var/run, so the host's
# files are never touched. Only 127.0.0.1 is used; every loop is bounded; every process the script
# starts is ended by its PID when it exits.
#
# Knobs (environment): BENCH_ROUNDS (7), BENCH_REQUESTS (2000 GETVER# per round and kind),
# BENCH_SPAWNS (200 GETMEM#0 per round), BENCH_SEQ_REQUESTS (3000), BENCH_SEQ_SPAWNS (300),
# BENCH_LAUNCHES (7), BENCH_LOAD (100000 requests per memory block), BENCH_SETTLE_S (2),
# BENCH_CPU0 (1: also the CPU 0 view; 0: skip it), BENCH_SCAN (1: run bench/scan.sh; 0: skip it).
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
daemon=$build/hostalyxd

rounds=${BENCH_ROUNDS:-7}
requests=${BENCH_REQUESTS:-2000}
spawns=${BENCH_SPAWNS:-200}
seq_requests=${BENCH_SEQ_REQUESTS:-3000}
seq_spawns=${BENCH_SEQ_SPAWNS:-300}
launches=${BENCH_LAUNCHES:-7}
load=${BENCH_LOAD:-100000}
settle_s=${BENCH_SETTLE_S:-2}
want_cpu0=${BENCH_CPU0:-1}
want_scan=${BENCH_SCAN:-1}
# A request that gets no reply within this time counts as unanswered. Long enough that slowness on
# a loaded machine is never taken for a lost request.
noreply_ms=1000
port_lo=20000 port_hi=32000

# Goals.
goal_getver=5        # GETVER# p50, persistent connection: at most 5x the floor
goal_newconn=1.5     # GETVER# p50, connection per request
goal_getmem=1.25     # GETMEM#0 p50, against the floor's own spawn of free -b
goal_udp=1.1         # UDP echo p50
goal_launch=3.5      # launch to first reply, net of the namespace, against the floor's launch
goal_pss_idle=5.0    # MiB, idle 2 s after start
goal_pss_load=6.0    # MiB, after the first block of requests and 2 s idle
goal_pss_growth=0.5  # MiB, growth over the second block (strictly less)
goal_answered=100    # percent of requests answered when sent one after another

die() { echo "bench: $*" >&2; exit 1; }
[ -x "$daemon" ] || die "no $daemon (build first: scripts/setup.sh)"
[ "$(id -u)" = 0 ] || die "run as root (the daemon runs in a private mount namespace)"
for tool in gcc unshare taskset awk sed sort; do command -v "$tool" >/dev/null || die "$tool is needed"; done
for knob in "$rounds" "$requests" "$spawns" "$seq_requests" "$seq_spawns" "$launches" "$load" "$settle_s"; do
    case $knob in '' | *[!0-9]*) die "knobs take whole numbers" ;; esac
done
[ "$rounds" -ge 1 ] && [ "$launches" -ge 1 ] || die "BENCH_ROUNDS and BENCH_LAUNCHES must be at least 1"

work=$(mktemp -d /tmp/hostalyx-bench.XXXXXX) || die "mktemp failed"
root=$work/root
mkdir -p "$root/opt/corvanta/vistrel/agent" "$root/run"
ini=$root/opt/corvanta/vistrel/agent/hostalyx.ini
pidfile=$root/run/hostalyxd.pid
# The daemon's view: $root/opt over /opt, $root/run over /var/run (unshare makes the new namespace's
# mounts private, so nothing propagates to the host); then exec the program.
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

# Every daemon and floor PID this script saw is listed in $work/pids, so that none outlives it.
cleanup() {
    local pid
    if [ -r "$work/pids" ]; then
        while read -r pid; do stop_pid "$pid"; done <"$work/pids"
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
    [ -n "$daemon_pid" ] && echo "$daemon_pid" >>"$work/pids"
    return $rc
}

stop_daemon() { stop_pid "$daemon_pid"; daemon_pid=""; }

# Starts the floor server on port $1 (at most an hour). Sets floor_pid.
start_floor() {
    "$work/floorsrv" "$1" 3600 </dev/null >/dev/null 2>&1 &
    floor_pid=$!
    echo "$floor_pid" >>"$work/pids"
    for _ in $(seq 100); do
        "$work/cbench" --proto line --port "$1" -n 1 -w 0 --timeout-ms 200 --max-seconds 1 >/dev/null 2>&1 && return 0
        sleep 0.02
    done
    return 1
}

alive() { [ -d "/proc/$1" ] && [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# ---------------------------------------------------------------------------------------------
# Memory: PSS as if the process were alone on the host

# pss_alone PID: "total file libc anon rss pss" in kB, from /proc/PID/smaps. A file-backed mapping
# (inode not 0) counts its Rss in full, as if no other process shared its pages, except the C
# library's, which every process on the host maps: it counts its Pss. Mappings of no file (heap,
# stacks, anonymous memory) count their Pss.
smaps_kinds='
    /^[0-9a-f]+-[0-9a-f]+ / {
        path = (NF >= 6) ? $6 : ""; base = path; sub(".*/", "", base)
        if ($5 == 0) { kind = "anon"; name = (path == "") ? "[anon]" : path }
        else { kind = (base ~ /^libc\.so/ || base ~ /^libc-[0-9.]+\.so$/) ? "libc" : "file"; name = base }
        next
    }'
pss_alone() {
    awk "$smaps_kinds"'
        $1 == "Rss:" { rss += $2; if (kind == "file") file += $2 }
        $1 == "Pss:" { pss += $2; if (kind == "libc") libc += $2; else if (kind == "anon") anon += $2 }
        END { if (NR) printf "%d %d %d %d %d %d\n", file + libc + anon, file, libc, anon, rss, pss }' \
        "/proc/$1/smaps" 2>/dev/null
}
# top_maps PID: the largest contributions to pss_alone, by mapped file (anonymous memory by kind).
top_maps() {
    awk "$smaps_kinds"'
        $1 == "Rss:" && kind == "file" { c[name] += $2 }
        $1 == "Pss:" && kind != "file" { c[name] += $2 }
        END { for (n in c) if (c[n] > 0) printf "%d %s\n", c[n], n }' "/proc/$1/smaps" 2>/dev/null |
        sort -rn | head -n 10 | awk '{ printf "%s%s %d", (NR > 1 ? ", " : ""), $2, $1 }'
}
threads_of() { awk '$1 == "Threads:" { print $2 }' "/proc/$1/status" 2>/dev/null; }
fds_of() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# memory_point NAME: records both servers' figures under NAME in $work/mem.
memory_point() {
    local d f
    d=$(pss_alone "$daemon_pid") f=$(pss_alone "$floor_pid")
    echo "$1 daemon $d $(threads_of "$daemon_pid") $(fds_of "$daemon_pid")" >>"$work/mem"
    echo "$1 floor $f $(threads_of "$floor_pid") $(fds_of "$floor_pid")" >>"$work/mem"
}
# mem NAME WHO FIELD: one recorded figure (fields: total file libc anon rss pss threads fds).
mem() {
    awk -v n="$1" -v w="$2" -v f="$3" '
        BEGIN { split("total file libc anon rss pss threads fds", k, " "); for (i in k) col[k[i]] = i + 2 }
        $1 == n && $2 == w { print $(col[f]) }' "$work/mem"
}

# load_block PORT WHO: one block of BENCH_LOAD requests: GETVER# on a persistent connection and on a
# connection per request, and 1 % GETMEM#0 (SPAWN# for the floor).
load_block() {
    local port=$1 who=$2 spawn_request=GETMEM#0
    local n_spawn=$((load / 100)) n_persist=$((load * 60 / 100))
    local n_newconn=$((load - n_spawn - n_persist))
    [ "$who" = floor ] && spawn_request=SPAWN#
    "$work/cbench" --proto line --port "$port" -n "$n_persist" -w 0 --timeout-ms "$noreply_ms" \
        --max-seconds 300 --label "load/$who/persistent" >>"$work/load.jsonl" &&
    "$work/cbench" --proto line-newconn --port "$port" -n "$n_newconn" -w 0 --timeout-ms "$noreply_ms" \
        --max-seconds 300 --label "load/$who/newconn" >>"$work/load.jsonl" &&
    "$work/cbench" --proto line --request "$spawn_request" --port "$port" -n "$n_spawn" -w 0 \
        --timeout-ms "$noreply_ms" --max-seconds 300 --label "load/$who/spawn" >>"$work/load.jsonl"
}

floor_port=$(free_port) || die "no free port"
start_floor "$floor_port" || die "floorsrv did not answer on port $floor_port"
daemon_port=$(free_port) || die "no free port"
[ "$daemon_port" != "$floor_port" ] || daemon_port=$(free_port) || die "no free port"
start_daemon "$daemon_port" >/dev/null || die "hostalyxd did not answer GETVER# on port $daemon_port"
bench_pid=$daemon_pid

echo "memory: idle ${settle_s} s after start, then two blocks of $load requests each, ${settle_s} s idle after each ..."
"$work/cbench" --proto line --port "$floor_port" -n 1 -w 0 >/dev/null
sleep "$settle_s"
memory_point idle
for block in 1 2; do
    load_block "$daemon_port" daemon || die "hostalyxd stopped answering during memory block $block"
    load_block "$floor_port" floor || die "floorsrv stopped answering during memory block $block"
    sleep "$settle_s"
    memory_point "load$block"
done
top_after_load=$(top_maps "$daemon_pid")
load_unanswered=$(grep '"label": "load/daemon/' "$work/load.jsonl" | jnum noreply | awk '{ s += $1 } END { printf "%d", s }')

# ---------------------------------------------------------------------------------------------
# Round trips

all_cpus="0-$(($(nproc) - 1))"
placements="any"
[ "$(nproc)" -gt 1 ] && [ "$want_cpu0" = 1 ] && placements="any cpu0"
results=$work/roundtrips.jsonl
kinds="getver newconn getmem udp"
for placement in $placements; do
    client=()
    if [ "$placement" = cpu0 ]; then
        # Every thread, present and future (they inherit the mask), of both servers, and the client.
        for pid in "$daemon_pid" "$floor_pid"; do
            taskset -a -p -c 0 "$pid" >/dev/null || die "taskset failed"
        done
        client=(taskset -c 0)
    fi
    echo "round trips ($placement CPU): $rounds rounds; per round and server $requests GETVER# per kind, $spawns GETMEM#0 ..."
    for r in $(seq "$rounds"); do
        for kind in $kinds; do
            n=$requests warm=100 floor_request='GETVER#' daemon_request='GETVER#'
            case $kind in
                getver) proto=line ;;
                newconn) proto=line-newconn ;;
                udp) proto=udp ;;
                getmem) proto=line n=$spawns warm=10 floor_request='SPAWN#' daemon_request='GETMEM#0' ;;
            esac
            "${client[@]}" "$work/cbench" --proto "$proto" -n "$n" -w "$warm" --timeout-ms "$noreply_ms" \
                --max-seconds 60 --round "$r" \
                --port "$floor_port" --request "$floor_request" --label "floor/$placement/$kind" \
                --alt-port "$daemon_port" --alt-request "$daemon_request" --alt-label "daemon/$placement/$kind" \
                >>"$results" || die "no reply to $daemon_request from hostalyxd or to $floor_request from floorsrv ($proto)"
        done
        # The same bare server building each reply on a new thread: what a thread per request costs.
        "${client[@]}" "$work/cbench" --proto line --request 'THREAD#' --port "$floor_port" -n "$requests" -w 100 \
            --timeout-ms "$noreply_ms" --max-seconds 60 --label "floorthread/$placement/getver" --round "$r" \
            >>"$results" || die "floorsrv answered no THREAD# request"
    done
    taskset -a -p -c "$all_cpus" "$daemon_pid" >/dev/null
    taskset -a -p -c "$all_cpus" "$floor_pid" >/dev/null
done

# rt WHO/PLACEMENT/KIND FIELD: median over the rounds; rt_total ...: sum over the rounds.
rows() { grep -F "\"label\": \"$1\"" "$results"; }
rt() { rows "$1" | jnum "$2" | median; }
rt_total() { rows "$1" | jnum "$2" | awk '{ s += $1 } END { printf "%d", s }'; }

# ---------------------------------------------------------------------------------------------
# Requests answered when sent one after another: the next request goes out as soon as the reply to
# the previous one has arrived, on one connection; no reply within $noreply_ms ms is a lost request.

echo "requests sent one after another: $rounds rounds of $seq_requests GETVER# and $seq_spawns GETMEM#0 ..."
seq_log=$work/sequential.jsonl
for r in $(seq "$rounds"); do
    for who in daemon floor; do
        port=$daemon_port spawn_request=GETMEM#0
        [ "$who" = floor ] && port=$floor_port spawn_request=SPAWN#
        "$work/cbench" --proto line --port "$port" -n "$seq_requests" -w 0 --timeout-ms "$noreply_ms" \
            --max-seconds 120 --label "seq/$who/getver" --round "$r" >>"$seq_log"
        "$work/cbench" --proto line --request "$spawn_request" --port "$port" -n "$seq_spawns" -w 0 \
            --timeout-ms "$noreply_ms" --max-seconds 120 --label "seq/$who/getmem" --round "$r" >>"$seq_log"
    done
done
# seq_sum WHO KIND FIELD
seq_sum() { grep -F "\"label\": \"seq/$1/$2\"" "$seq_log" | jnum "$3" | awk '{ s += $1 } END { printf "%d", s }'; }
# seq_pct WHO KIND: answered / sent in percent; seq_lost WHO KIND: sent and not answered.
seq_pct() {
    awk -v ok="$(seq_sum "$1" "$2" ok)" -v nr="$(seq_sum "$1" "$2" noreply)" -v bad="$(seq_sum "$1" "$2" bad)" \
        -v err="$(seq_sum "$1" "$2" errors)" 'BEGIN { n = ok + nr + bad + err; if (n) printf "%.2f", ok * 100 / n }'
}
seq_lost() {
    echo $(($(seq_sum "$1" "$2" noreply) + $(seq_sum "$1" "$2" bad) + $(seq_sum "$1" "$2" errors)))
}
seq_truncated=$(grep -c '"truncated": true' "$seq_log")

daemon_survived=yes
alive "$bench_pid" || daemon_survived=no
bench_threads=$(threads_of "$bench_pid") bench_fds=$(fds_of "$bench_pid")
stop_daemon
stop_pid "$floor_pid"
floor_pid=""

# ---------------------------------------------------------------------------------------------
# Launch to the first reply. The daemon forks and detaches, as in production, inside the private
# mount namespace chain (unshare, sh, two bind mounts, exec); floorsrv needs no namespace and is
# launched directly. The chain's own cost is measured as the chain running /bin/true less /bin/true
# started directly, and taken off the daemon's raw figure.

echo "start-up: $launches launches each of the daemon, the floor, /bin/true directly and through the chain ..."
launch_log=$work/launch.jsonl
for i in $(seq "$launches"); do
    if [ $((i % 2)) = 1 ]; then order="true chain daemon floor"; else order="floor daemon chain true"; fi
    for who in $order; do
        case $who in
            true) "$work/startprobe" exit -- /bin/true | sed 's/^{/{"who": "true", /' >>"$launch_log" ;;
            chain) "$work/startprobe" exit -- "${chain[@]}" /bin/true | sed 's/^{/{"who": "chain", /' >>"$launch_log" ;;
            daemon)
                port=$(free_port) || die "no free port"
                start_daemon "$port" >"$work/probe.json"
                sed 's/^{/{"who": "daemon", /' "$work/probe.json" >>"$launch_log"
                stop_daemon ;;
            floor)
                port=$(free_port) || die "no free port"
                "$work/startprobe" reply "$port" --stop-child -- "$work/floorsrv" "$port" 30 |
                    sed 's/^{/{"who": "floor", /' >>"$launch_log" ;;
        esac
    done
done
launch_stat() { grep -F "\"who\": \"$1\"" "$launch_log" | grep -F '"ok": true' | jnum "$2" | median; }
launch_ok() { grep -F "\"who\": \"$1\"" "$launch_log" | grep -cF '"ok": true'; }
true_us=$(launch_stat true us)
chain_us=$(launch_stat chain us)
raw_us=$(launch_stat daemon us)
launcher_us=$(launch_stat daemon child_exit_us)
floor_launch_us=$(launch_stat floor us)
ns_us=$(awk -v c="$chain_us" -v t="$true_us" 'BEGIN { if (c != "" && t != "") printf "%.1f", c - t }')
net_us=$(awk -v r="$raw_us" -v n="$ns_us" 'BEGIN { if (r != "" && n != "") printf "%.1f", r - n }')

# ---------------------------------------------------------------------------------------------
# Scan and walk rows, measured by their own script

scan_out=""
scan_json=""
if [ "$want_scan" != 1 ]; then
    scan_out="scan rows: skipped (BENCH_SCAN=0)"
elif [ -f "$repo/bench/scan.sh" ]; then
    echo "scan and walk rows: bench/scan.sh ..."
    scan_out=$(bash "$repo/bench/scan.sh" "$build" 2>&1)
    scan_rc=$?
    scan_json=$(printf '%s\n' "$scan_out" | grep '^{' | tail -n 1)
    [ $scan_rc = 0 ] || scan_out="$scan_out"$'\n'"(bench/scan.sh exited with status $scan_rc)"
else
    scan_out="scan rows: bench/scan.sh not present"
fi

# ---------------------------------------------------------------------------------------------
# Report

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print ""; else printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "") print ""; else printf "%.2f", k / 1024 }'; }
ms() { awk -v u="$1" 'BEGIN { if (u == "") print "-"; else printf "%.2f", u / 1000 }'; }
json_figures=""

# figure KEY TITLE DAEMON FLOOR RULE GOAL UNIT: one line of the table and one entry of the JSON.
# RULE: ratio (daemon / floor <= GOAL), max (daemon <= GOAL), below (daemon < GOAL), all (daemon
# >= GOAL, for percentages).
figure() {
    local key=$1 title=$2 d=$3 f=$4 rule=$5 goal=$6 unit=$7 r verdict goal_text met
    r=$(ratio "$d" "$f")
    case $rule in
        ratio) goal_text="<= ${goal}x"; verdict=$(awk -v v="$r" -v g="$goal" 'BEGIN { if (v == "") print "no figure"; else print (v + 0 <= g + 0) ? "met" : "NOT met" }') ;;
        max) goal_text="<= $goal $unit"; verdict=$(awk -v v="$d" -v g="$goal" 'BEGIN { if (v == "") print "no figure"; else print (v + 0 <= g + 0) ? "met" : "NOT met" }') ;;
        below) goal_text="< $goal $unit"; verdict=$(awk -v v="$d" -v g="$goal" 'BEGIN { if (v == "") print "no figure"; else print (v + 0 < g + 0) ? "met" : "NOT met" }') ;;
        all) goal_text="$goal $unit"; verdict=$(awk -v v="$d" -v g="$goal" 'BEGIN { if (v == "") print "no figure"; else print (v + 0 >= g + 0) ? "met" : "NOT met" }') ;;
    esac
    printf '%-52s %10s %10s %8s   %-12s %s\n' "$title ($unit)" "${d:--}" "${f:--}" "${r:+${r}x}" "$goal_text" "$verdict"
    case $verdict in met) met=true ;; "NOT met") met=false ;; *) met=null ;; esac
    json_figures+="${json_figures:+, }\"$key\": {\"daemon\": ${d:-null}, \"floor\": ${f:-null}, \"ratio\": ${r:-null}, \"goal\": \"$goal_text\", \"met\": $met}"
    [ "$verdict" = met ] || not_met=$((not_met + 1))
}
not_met=0

d_idle=$(mib "$(mem idle daemon total)") f_idle=$(mib "$(mem idle floor total)")
d_load=$(mib "$(mem load1 daemon total)") f_load=$(mib "$(mem load1 floor total)")
d_growth=$(awk -v a="$(mem load1 daemon total)" -v b="$(mem load2 daemon total)" 'BEGIN { if (a != "" && b != "") printf "%.2f", (b - a) / 1024 }')
f_growth=$(awk -v a="$(mem load1 floor total)" -v b="$(mem load2 floor total)" 'BEGIN { if (a != "" && b != "") printf "%.2f", (b - a) / 1024 }')

echo
echo "hostalyxd benchmark: $(nproc) CPUs, Linux $(uname -r), $daemon"
echo "127.0.0.1; round trips: p50 of each round, median of $rounds rounds, floor and daemon in turn, 50 requests at a time"
echo
printf '%-52s %10s %10s %8s   %-12s %s\n' figure daemon floor ratio goal verdict
figure getver_persistent "GETVER# p50, one persistent connection" "$(rt daemon/any/getver p50_us)" \
    "$(rt floor/any/getver p50_us)" ratio "$goal_getver" us
figure getver_newconn "GETVER# p50, a connection per request" "$(rt daemon/any/newconn p50_us)" \
    "$(rt floor/any/newconn p50_us)" ratio "$goal_newconn" us
figure getmem_spawn "GETMEM#0 p50 (free -b; floor: SPAWN#)" "$(rt daemon/any/getmem p50_us)" \
    "$(rt floor/any/getmem p50_us)" ratio "$goal_getmem" us
figure udp_echo "UDP echo p50" "$(rt daemon/any/udp p50_us)" "$(rt floor/any/udp p50_us)" ratio "$goal_udp" us
figure launch "launch to first GETVER# reply, net of namespace" "$(ms "$net_us")" "$(ms "$floor_launch_us")" \
    ratio "$goal_launch" ms
figure pss_idle "PSS as if alone, idle ${settle_s} s after start" "$d_idle" "$f_idle" max "$goal_pss_idle" MiB
figure pss_load "PSS as if alone, after $load requests" "$d_load" "$f_load" max "$goal_pss_load" MiB
figure pss_growth "PSS growth over the next $load requests" "$d_growth" "$f_growth" below "$goal_pss_growth" MiB
figure answered_getver "GETVER# answered, sent one after another" "$(seq_pct daemon getver)" \
    "$(seq_pct floor getver)" all "$goal_answered" %
figure answered_getmem "GETMEM#0 answered, sent one after another" "$(seq_pct daemon getmem)" \
    "$(seq_pct floor getmem)" all "$goal_answered" %
echo "$scan_out" | sed 's/^/  /'

echo
echo "round trips in detail (us; median over rounds of each round's percentile)"
for placement in $placements; do
    case $placement in
        any) echo "  client and servers on any CPU" ;;
        cpu0) echo "  client and servers all on CPU 0 (no cross-CPU wake-ups)" ;;
    esac
    printf '    %-34s %10s %10s %8s\n' "" daemon floor ratio
    for kind in $kinds; do
        case $kind in
            getver) title="GETVER#, one connection" ;;
            newconn) title="GETVER#, connection per request" ;;
            getmem) title="GETMEM#0 / SPAWN#" ;;
            udp) title="UDP echo" ;;
        esac
        for p in p50 p90 p99; do
            d=$(rt "daemon/$placement/$kind" "${p}_us") f=$(rt "floor/$placement/$kind" "${p}_us")
            label="  $p"
            [ $p = p50 ] && label="$title $p"
            r=$(ratio "$d" "$f")
            printf '    %-34s %10s %10s %8s\n' "$label" "${d:--}" "${f:--}" "${r:+${r}x}"
        done
    done
    d=$(rt "daemon/$placement/getver" p50_us) f=$(rt "floorthread/$placement/getver" p50_us)
    r=$(ratio "$d" "$f")
    printf '    %-34s %10s %10s %8s   %s\n' "GETVER# p50 vs a thread per request" "${d:--}" "${f:--}" "${r:+${r}x}" \
        "(the floor replying from a new thread)"
    echo "    no reply within $noreply_ms ms (daemon/floor):" \
        "one connection $(rt_total "daemon/$placement/getver" noreply)/$(rt_total "floor/$placement/getver" noreply)," \
        "per request $(rt_total "daemon/$placement/newconn" noreply)/$(rt_total "floor/$placement/newconn" noreply)," \
        "GETMEM#0 $(rt_total "daemon/$placement/getmem" noreply)/$(rt_total "floor/$placement/getmem" noreply)," \
        "UDP $(rt_total "daemon/$placement/udp" noreply)/$(rt_total "floor/$placement/udp" noreply)"
done

echo
echo "requests sent one after another (no reply within $noreply_ms ms = lost), over $rounds rounds"
for kind in getver getmem; do
    for who in daemon floor; do
        printf '  %-8s %-7s answered %7s of %7s, lost %s\n' "$kind" "$who" "$(seq_sum "$who" "$kind" ok)" \
            "$(($(seq_sum "$who" "$kind" ok) + $(seq_lost "$who" "$kind")))" "$(seq_lost "$who" "$kind")"
    done
done
[ "$seq_truncated" = 0 ] || echo "  ($seq_truncated runs stopped at their time bound before sending all requests)"

echo
echo "launch to first GETVER# reply (ms, median of $launches; answered: daemon $(launch_ok daemon) of $launches," \
    "floor $(launch_ok floor) of $launches)"
printf '  %-52s %8s\n' "/bin/true started directly (fork, exec, exit)" "$(ms "$true_us")"
printf '  %-52s %8s\n' "/bin/true through the namespace chain" "$(ms "$chain_us")"
printf '  %-52s %8s\n' "the namespace chain's own cost (difference)" "$(ms "$ns_us")"
printf '  %-52s %8s\n' "daemon raw: chain, fork, first reply" "$(ms "$raw_us")"
printf '  %-52s %8s\n' "daemon net: raw less the chain's cost" "$(ms "$net_us")"
printf '  %-52s %8s\n' "floor, launched directly: first reply" "$(ms "$floor_launch_us")"
printf '  %-52s %8s\n' "daemon's launcher exited (raw, after its fork)" "$(ms "$launcher_us")"

echo
echo "memory (kB) as if alone: file-backed pages in full (Rss) except the C library's (Pss), plus"
echo "anonymous Pss; $settle_s s idle before each point"
printf '  %-22s %9s %9s %9s %9s %9s %9s %8s %6s\n' "" "as alone" files libc anon Rss Pss threads fds
for point in idle load1 load2; do
    case $point in idle) title="idle after start" ;; load1) title="after $load" ;; load2) title="after $((2 * load))" ;; esac
    for who in daemon floor; do
        printf '  %-22s %9s %9s %9s %9s %9s %9s %8s %6s\n' "$who, $title" "$(mem $point $who total)" \
            "$(mem $point $who file)" "$(mem $point $who libc)" "$(mem $point $who anon)" "$(mem $point $who rss)" \
            "$(mem $point $who pss)" "$(mem $point $who threads)" "$(mem $point $who fds)"
    done
done
echo "  daemon's largest parts after $load requests (kB): ${top_after_load:--}"
echo "  requests of the memory blocks the daemon left unanswered: ${load_unanswered:-?}"
echo "  daemon still running at the end of the round trips: $daemon_survived (threads ${bench_threads:-?}, fds ${bench_fds:-?})"

# One JSON line for tools.
jv() { if [ -n "$1" ]; then echo "$1"; else echo null; fi; }
echo
{
    printf '{"cpus": %s, "rounds": %s, "figures": {%s}' "$(nproc)" "$rounds" "$json_figures"
    printf ', "roundtrips_us": {'
    first=1
    for placement in $placements; do
        for kind in $kinds; do
            for who in daemon floor; do
                for p in p50 p90 p99; do
                    [ $first = 1 ] || printf ', '
                    first=0
                    printf '"%s_%s_%s_%s": %s' "$placement" "$kind" "$who" "$p" "$(jv "$(rt "$who/$placement/$kind" "${p}_us")")"
                done
            done
        done
        printf ', "%s_getver_floorthread_p50": %s' "$placement" "$(jv "$(rt "floorthread/$placement/getver" p50_us)")"
    done
    printf '}, "launch_us": {"true": %s, "chain": %s, "namespace": %s, "daemon_raw": %s, "daemon_net": %s, "floor": %s}' \
        "$(jv "$true_us")" "$(jv "$chain_us")" "$(jv "$ns_us")" "$(jv "$raw_us")" "$(jv "$net_us")" "$(jv "$floor_launch_us")"
    printf ', "memory_kb": {'
    first=1
    for point in idle load1 load2; do
        for who in daemon floor; do
            for field in total file libc anon rss pss threads fds; do
                [ $first = 1 ] || printf ', '
                first=0
                printf '"%s_%s_%s": %s' "$point" "$who" "$field" "$(jv "$(mem $point $who $field)")"
            done
        done
    done
    printf '}, "sequential": {"getver_lost": %s, "getmem_lost": %s, "getver_sent": %s, "getmem_sent": %s}' \
        "$(seq_lost daemon getver)" "$(seq_lost daemon getmem)" \
        "$(($(seq_sum daemon getver ok) + $(seq_lost daemon getver)))" \
        "$(($(seq_sum daemon getmem ok) + $(seq_lost daemon getmem)))"
    printf ', "daemon_survived": %s, "not_met": %s' "$([ "$daemon_survived" = yes ] && echo true || echo false)" "$not_met"
    printf ', "scan": %s}\n' "$(jv "$scan_json")"
}
