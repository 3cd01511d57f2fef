#!/bin/sh
# Builds hostalyxd, (re)starts it as a daemon and shows it answering. Run as root.
# Arguments are passed to the agent: [port [debug]], for example: scripts/run-agent.sh 45668 true
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

ini=/opt/corvanta/vistrel/agent/hostalyx.ini
pidfile=/var/run/hostalyxd.pid
port=45668
if [ -r "$ini" ]; then
    configured=$(sed -n 's/^TCPPort=\([0-9][0-9]*\)\r*$/\1/p' "$ini" | head -n 1)
    [ -n "$configured" ] && port=$configured
fi

# Stop the agent this script started last time, if it still runs.
if [ -r "$pidfile" ]; then
    old=$(cat "$pidfile")
    if [ -n "$old" ] && [ "$(cat /proc/"$old"/comm 2>/dev/null)" = "hostalyxd" ]; then
        kill -TERM "$old"
        for _ in 1 2 3 4 5 6 7 8 9 10; do [ -d /proc/"$old" ] || break; sleep 0.5; done
    fi
fi

mkdir -p "$(dirname "$ini")"
# The agent keeps its standard streams; detach them from this script's caller.
# It returns once the agent listens, or with status 1 when it could not.
if ! build/hostalyxd "$@" </dev/null >/dev/null 2>&1; then
    echo "hostalyxd could not listen on port $port (start it with debug on for the reason in its log)" >&2
    exit 1
fi
for _ in 1 2 3 4 5 6 7 8 9 10; do
    if build/hostalyx-query -t 1 "127.0.0.1:$port" 'GETVER#'; then
        echo "hostalyxd is running (PID $(cat "$pidfile" 2>/dev/null || echo '?'), port $port)"
        exit 0
    fi
    sleep 0.5
done
echo "hostalyxd did not answer on port $port" >&2
exit 1
