#!/usr/bin/env python3
"""Load and soak of hostalyxd; started by bench/soak.sh, which prepares the directories and the fake
tools. Python 3 standard library only.

The daemon is launched as in production (it forks and detaches) through the private mount namespace
chain that soak.sh gives; this process is a child subreaper, so the detached daemon becomes its
child and its exit status can be read if it dies. Then, on 127.0.0.1 only:

  warm-up   every read-only request type once, one after another; then idle: the baseline of the
            daemon's file descriptors and threads
  phase a   CONNS connections opened and held open together, each answered once (GETVER#, one
            after another), then all closed
  phase b   REQUESTS mixed requests of every read-only type from CLIENTS concurrent clients, some
            vanishing mid-command (closing, or resetting, right after sending)
  phase c   the same again

A request counts towards "lost" only when it was sent while its type's slot was known to be free:
no request of that type outstanding from any client, and no request of that type left behind by a
client that vanished (or given up on) since the last request of that type that was answered and
sent at least MARGIN after it. Requests of a busy type are sent too (each on a connection of its
own, closed soon after, as a busy console or a vanished one would leave it), as are requests that
must get no reply at all (unknown words, too few fields). After each phase the script waits for the
daemon to go idle and compares its descriptors, threads and tool processes with the baseline, and
reads its memory.

Exit status: 0 when every check holds, 1 when one fails, 2 on a usage or set-up error.
"""
import argparse
import asyncio
import ctypes
import json
import os
import random
import resource
import signal
import socket
import struct
import subprocess
import sys
import time

# ---------------------------------------------------------------------------------------------
# Request types. Every read-only command the agent has; never SVCOPER, RUNAPP, RUNSCRIPT, TURNOFF or
# SENDSETS. Each type has a few harmless variants; {data} is the soak's data directory, {ipmi} an
# encoded IPMI password.

READ_ONLY_TYPES = {
    "GETMEM": ["GETMEM#0", "GETMEM#1", "GETMEM#2", "GETMEM#"],
    "GETDSPACE": ["GETDSPACE#{device}", "GETDSPACE#/dev/no-such-device"],
    "GETSMARTDRVLIST": ["GETSMARTDRVLIST#"],
    "GETSMART": ["GETSMART#/dev/sda"],
    "GETSMARTATTRLIST": ["GETSMARTATTRLIST#/dev/sda"],
    "GETSMARTPARAM": ["GETSMARTPARAM#/dev/sda#194", "GETSMARTPARAM#/dev/sda#9"],
    "GETMBSENSORSTREE": ["GETMBSENSORSTREE#"],
    "GETMBSENSORVALUE": ["GETMBSENSORVALUE#coretemp-isa-0000\\Core 0:temp2_input",
                         "GETMBSENSORVALUE#no-such-chip\\x:y"],
    "GETUSERLIST": ["GETUSERLIST#"],
    "GETSVCLIST": ["GETSVCLIST#"],
    "GETSVCSTATE": ["GETSVCSTATE#ssh", "GETSVCSTATE#cron"],
    "GETPRRNLIST": ["GETPRRNLIST#"],
    "GETPRNSTATE": ["GETPRNSTATE#MeinPDFDrucker"],
    "PING": ["PING#127.0.0.1#32#1000#1"],
    "GETSOFTLIST": ["GETSOFTLIST#"],
    "GETPROCLIST": ["GETPROCLIST#"],
    "GETFILEAGE": ["GETFILEAGE#{data}/app.log", "GETFILEAGE#{data}/missing.log"],
    "GETFILESIZE": ["GETFILESIZE#{data}/app.log#1#100#0", "GETFILESIZE#{data}/app.log#0#1#1"],
    "FOLDEREXISTS": ["FOLDEREXISTS#{data}/tree#-1#-1#1#10#-1", "FOLDEREXISTS#{data}/none#-1#0#0#0#0"],
    "FILEEXISTS": ["FILEEXISTS#{data}/app.log#-1#-1#-1#needle#-1#-1#0",
                   "FILEEXISTS#{data}/app.log#-1#-1#0#NOT THERE#0#0#0",
                   "FILEEXISTS#{data}/missing.log#-1#0#0##-1#-1#0"],
    "GETDISKLIST": ["GETDISKLIST#"],
    "GETCPUUSAGE": ["GETCPUUSAGE#"],
    "GETDISKUSAGE": ["GETDISKUSAGE#"],
    "FOLDERSIZE": ["FOLDERSIZE#{data}/tree", "FOLDERSIZE#{data}/none"],
    "GETPROCCOUNT": ["GETPROCCOUNT#"],
    "GETWORKTIME": ["GETWORKTIME#"],
    "GETVER": ["GETVER#", "CHKPASS#anything#GETVER#"],
    "GETIPMILIST": ["GETIPMILIST#127.0.0.1#lanplus#admin#{ipmi}#623"],
    "GETIPMIPARAM": ["GETIPMIPARAM#127.0.0.1#lanplus#admin#{ipmi}#CPU1 Temp#623"],
}

# Types that start no process are cheap; the others run a tool (a process or two each, and a fork of
# the daemon): on a 2-core machine they would set the pace of the whole soak, so requests of those
# types go out at most --tool-rate times a second, and the cheap types are picked --cheap-weight times
# as often as the others when both are free.
NO_PROCESS_TYPES = {"GETVER", "GETDSPACE", "GETDISKLIST", "GETFILEAGE", "GETFILESIZE", "FOLDEREXISTS",
                    "FILEEXISTS", "FOLDERSIZE", "GETCPUUSAGE"}

# Requests the agent must never answer: unknown words, too few fields, lower case.
NO_REPLY_REQUESTS = ["GETAGENTVERSION#", "GETMEM", "PING#127.0.0.1#32#1000", "getver#", "NOSUCHCOMMAND#1",
                     "FILEEXISTS#/tmp#-1", "GETIPMIPARAM#h#i#u#p#s"]

REPLY_LIMIT = 16 * 1024 * 1024


def now():
    return time.monotonic()


# ---------------------------------------------------------------------------------------------
# The daemon's process, seen from /proc

def smaps_alone(pid):
    """PSS as if alone (kB): file-backed mappings count their Rss, except the C library's, which
    counts its Pss; mappings of no file count their Pss. Returns (alone, pss, the Pss of mappings of
    no file) or Nones."""
    alone = pss = anon = 0
    kind = "anon"
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 1)[0]
                if "-" in head and not head.endswith(":"):
                    parts = line.split()
                    path = parts[5] if len(parts) >= 6 else ""
                    base = path.rsplit("/", 1)[-1]
                    if parts[4] == "0":
                        kind = "anon"
                    elif base.startswith("libc.so") or (base.startswith("libc-") and base.endswith(".so")):
                        kind = "libc"
                    else:
                        kind = "file"
                elif head == "Rss:" and kind == "file":
                    alone += int(line.split()[1])
                elif head == "Pss:":
                    pss += int(line.split()[1])
                    if kind != "file":
                        alone += int(line.split()[1])
                    if kind == "anon":
                        anon += int(line.split()[1])
    except OSError:
        return None, None, None
    return alone, pss, anon


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def fds_of(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def cpu_seconds(pid):
    """(the process's own CPU time, its reaped children's) in seconds, from /proc/PID/stat."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None, None
    tick = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / tick, (int(fields[13]) + int(fields[14])) / tick


def children_of(pid):
    """The daemon's child processes (its tools), as (pid, state, name)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        rest = stat[stat.rfind(")") + 2:].split()
        if len(rest) > 1 and rest[1] == str(pid):
            found.append((int(entry), rest[0], name))
    return found


class Daemon:
    def __init__(self, args):
        self.args = args
        self.pid = None
        self.exit_status = None  # set once it has ended

    def launch(self):
        env = dict(os.environ)
        env["PATH"] = self.args.fakebin + ":" + env.get("PATH", "/usr/bin:/bin")
        pidfile = os.path.join(self.args.root, "run", "hostalyxd.pid")
        try:
            os.unlink(pidfile)
        except FileNotFoundError:
            pass
        chain = ["unshare", "-m", "sh", "-c",
                 'mount --bind "$1/opt" /opt && mount --bind "$1/run" /var/run && shift && exec "$@"',
                 "sh", self.args.root, self.args.daemon]
        launcher = subprocess.Popen(chain, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            launcher.wait(timeout=10)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()
            return False
        deadline = now() + 10
        while now() < deadline:
            try:
                with open(pidfile) as f:
                    text = f.read().strip()
                if text.isdigit():
                    self.pid = int(text)
                    break
            except OSError:
                pass
            time.sleep(0.02)
        if self.pid is None:
            return False
        with open(self.args.pid_record, "w") as f:
            f.write(f"{self.pid}\n")
        while now() < deadline:
            if request_once(self.args.port, b"GETVER#", 0.5) is not None:
                return True
            time.sleep(0.02)
        return False

    def alive(self):
        """False once the daemon has ended; its exit status is then in exit_status."""
        if self.pid is None:
            return False
        if self.exit_status is not None:
            return False
        try:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        except ChildProcessError:
            # Not our child (no subreaper): fall back on /proc.
            return os.path.exists(f"/proc/{self.pid}")
        if pid == 0:
            return True
        self.exit_status = describe_status(status)
        return False

    def stop(self, timeout=15):
        """SIGTERM, then the exit status within the time; SIGKILL after it."""
        if not self.alive():
            return self.exit_status, 0.0
        os.kill(self.pid, signal.SIGTERM)
        start = now()
        while now() - start < timeout:
            if not self.alive():
                return self.exit_status, now() - start
            time.sleep(0.02)
        os.kill(self.pid, signal.SIGKILL)
        for _ in range(250):
            if not self.alive():
                break
            time.sleep(0.02)
        return "killed after %d s without exiting" % timeout, now() - start


def describe_status(status):
    if os.WIFEXITED(status):
        return "exit %d" % os.WEXITSTATUS(status)
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        try:
            name = signal.Signals(sig).name
        except ValueError:
            name = str(sig)
        return "killed by %s%s" % (name, " (core dumped)" if os.WCOREDUMP(status) else "")
    return "status %d" % status


def request_once(port, request, timeout):
    """One request on a new blocking connection; the reply line without its terminator, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request)
            data = b""
            while b"\r\n" not in data and len(data) < REPLY_LIMIT:
                chunk = s.recv(65536)
                if not chunk:
                    return None
                data += chunk
            return data.split(b"\r\n", 1)[0]
    except OSError:
        return None


def reaped_zombies():
    """Reaps children of this process that ended (tools of a daemon that died are reparented here)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# ---------------------------------------------------------------------------------------------
# Replies

def reply_fault(line):
    """None when the reply line is well formed; else what is wrong with it."""
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError:
        return "not UTF-8"
    if "\0" in text:
        return "NUL byte"
    if text.startswith("AgentError$#"):
        return None
    if text.startswith("AgentReply$#"):
        return None if text.endswith("$#") else "success frame without its closing $#"
    # The empty line is a valid reply only to a failed TURNOFF, which the soak never sends.
    return "empty line" if text == "" else "neither AgentReply$# nor AgentError$#"


class Stats:
    def __init__(self, name):
        self.name = name
        self.sent = 0
        self.counted = 0        # sent while the type's slot was known to be free
        self.answered = 0       # replies to counted requests
        self.lost = 0           # counted requests without a reply
        self.probes = 0         # sent while the type was unknown (after a vanished request)
        self.probes_answered = 0
        self.vanished = 0       # sent on a free slot, then the connection closed or reset at once
        self.busy_sent = 0      # sent while a request of the type was outstanding
        self.busy_answered = 0
        self.no_reply_sent = 0  # requests that must get no reply
        self.no_reply_answered = 0
        self.malformed = 0
        self.stray = 0          # bytes after a reply, on a connection with nothing else outstanding
        self.connect_failures = 0
        self.errors = 0         # AgentError replies (valid, counted for the report)
        self.per_type = {}
        self.lost_samples = []
        self.malformed_samples = []
        self.elapsed = 0.0
        self.truncated = False

    def type_row(self, t):
        return self.per_type.setdefault(t, {"sent": 0, "counted": 0, "answered": 0, "lost": 0, "errors": 0,
                                            "sample": ""})

    def note_reply(self, t, request, line, start):
        """Checks a reply line; True when it is well formed."""
        fault = reply_fault(line)
        row = self.type_row(t) if t else None
        if fault:
            self.malformed += 1
            if len(self.malformed_samples) < 8:
                self.malformed_samples.append({"type": t, "request": request, "fault": fault,
                                               "reply": line[:200].decode("utf-8", "replace"),
                                               "at_s": round(now() - start, 3)})
            return False
        if line.startswith(b"AgentError$#"):
            self.errors += 1
            if row is not None:
                row["errors"] += 1
        if row is not None and not row["sample"]:
            row["sample"] = line[:90].decode("utf-8", "replace")
        return True


class TypeState:
    def __init__(self):
        self.owner = None     # the client with a request of this type outstanding
        self.owner_counted = False  # ... and whether that request is a counted one (not a probe)
        self.pending = 0      # requests of a busy type sent and not yet settled
        self.ghost_t = None   # send time of the latest request whose fate is unknown

    def free(self):
        return self.owner is None and self.pending == 0 and self.ghost_t is None

    def unknown(self, t_now, margin):
        return self.owner is None and self.pending == 0 and self.ghost_t is not None and \
            t_now >= self.ghost_t + margin


# ---------------------------------------------------------------------------------------------
# Clients

async def open_conn(port):
    return await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port, limit=REPLY_LIMIT), 10)


def close_conn(writer, reset=False):
    if writer is None:
        return
    if reset:
        sock = writer.get_extra_info("socket")
        if sock is not None:
            try:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
    writer.close()


def buffered(reader):
    """Bytes already received and not yet read (the stream's buffer; 0 where it cannot be seen)."""
    return len(getattr(reader, "_buffer", b""))


async def read_reply(reader, timeout):
    """The next reply line without its terminator; None on time-out; raises on a closed connection."""
    try:
        line = await asyncio.wait_for(reader.readuntil(b"\r\n"), timeout)
    except asyncio.TimeoutError:
        return None
    return line[:-2]


class Soak:
    def __init__(self, args, daemon):
        self.args = args
        self.daemon = daemon
        self.rng = random.Random(args.seed)
        self.fill = {"data": args.data, "device": args.device, "ipmi": args.ipmi}
        self.types = sorted(READ_ONLY_TYPES)
        self.state = {t: TypeState() for t in self.types}
        self.waiters = []  # clients waiting for a type to become free
        self.next_tool_t = 0.0  # no request of a type that runs a tool before this time
        self.baseline_fds = None

    async def wait_for_free(self, timeout):
        """Waits until some type may have become free (or the time has passed)."""
        fut = asyncio.get_running_loop().create_future()
        self.waiters.append(fut)
        try:
            await asyncio.wait_for(fut, timeout)
        except asyncio.TimeoutError:
            pass
        finally:
            if fut in self.waiters:
                self.waiters.remove(fut)

    def released(self):
        """A type may have become free: wakes one waiting client."""
        while self.waiters:
            fut = self.waiters.pop(0)
            if not fut.done():
                fut.set_result(None)
                return

    def request_of(self, t):
        return self.rng.choice(READ_ONLY_TYPES[t]).format(**self.fill)

    # -- warm-up: every type once, one after another -----------------------------------------

    async def warm_up(self, stats):
        start = now()
        reader, writer = await open_conn(self.args.port)
        try:
            for t in self.types:
                request = self.request_of(t)
                stats.sent += 1
                stats.counted += 1
                row = stats.type_row(t)
                row["sent"] += 1
                row["counted"] += 1
                writer.write(request.encode())
                try:
                    line = await read_reply(reader, self.args.reply_timeout)
                except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError) as e:
                    line = None
                    reader, writer = await self.after_loss(stats, t, request, start, f"connection ended: {e!r}",
                                                           writer)
                    continue
                if line is None:
                    reader, writer = await self.after_loss(stats, t, request, start, "no reply", writer)
                    continue
                stats.answered += 1
                row["answered"] += 1
                stats.note_reply(t, request, line, start)
        finally:
            close_conn(writer)
        stats.elapsed = now() - start

    async def after_loss(self, stats, t, request, start, what, writer):
        stats.lost += 1
        stats.type_row(t)["lost"] += 1
        if len(stats.lost_samples) < 10:
            stats.lost_samples.append({"type": t, "request": request, "what": what, "at_s": round(now() - start, 3)})
        close_conn(writer)
        return await open_conn(self.args.port)

    # -- phase a: many connections held open together -------------------------------------------

    async def many_connections(self, stats, count):
        start = now()
        gate = asyncio.Semaphore(100)

        async def open_one():
            async with gate:
                try:
                    return await open_conn(self.args.port)
                except (OSError, asyncio.TimeoutError):
                    stats.connect_failures += 1
                    return None

        conns = [c for c in await asyncio.gather(*(open_one() for _ in range(count))) if c is not None]
        # The kernel completes a connection before the agent accepts it: wait (at most 10 s) until the
        # agent holds them all.
        want = (self.baseline_fds or 0) + len(conns)
        held_fds = fds_of(self.daemon.pid)
        for _ in range(100):
            if held_fds is None or held_fds >= want:
                break
            await asyncio.sleep(0.1)
            held_fds = fds_of(self.daemon.pid)
        for reader, writer in conns:
            request = "GETVER#"
            stats.sent += 1
            stats.counted += 1
            row = stats.type_row("GETVER")
            row["sent"] += 1
            row["counted"] += 1
            try:
                writer.write(request.encode())
                line = await read_reply(reader, self.args.reply_timeout)
            except (asyncio.IncompleteReadError, ConnectionError) as e:
                line, what = None, f"connection ended: {e!r}"
            else:
                what = "no reply"
            if line is None:
                stats.lost += 1
                row["lost"] += 1
                if len(stats.lost_samples) < 10:
                    stats.lost_samples.append({"type": "GETVER", "request": request, "what": what,
                                               "at_s": round(now() - start, 3)})
                continue
            stats.answered += 1
            row["answered"] += 1
            stats.note_reply("GETVER", request, line, start)
        peak_fds = fds_of(self.daemon.pid)
        for _, writer in conns:
            close_conn(writer)
        await asyncio.sleep(0)
        stats.elapsed = now() - start
        return {"opened": len(conns), "daemon_fds_all_open": held_fds, "daemon_fds_all_answered": peak_fds}

    # -- phases b and c: mixed requests from many clients ---------------------------------------

    async def mixed(self, stats, budget, clients):
        start = now()
        deadline = start + self.args.phase_seconds
        remaining = [budget]

        def take():
            if remaining[0] <= 0 or now() > deadline:
                if now() > deadline and remaining[0] > 0:
                    stats.truncated = True
                return False
            remaining[0] -= 1
            stats.sent += 1
            return True

        self.late_watch = []
        await asyncio.gather(*(self.client(i, stats, take, start) for i in range(clients)))
        stats.elapsed = now() - start
        if self.late_watch:
            await asyncio.gather(*self.late_watch)

    async def client(self, cid, stats, take, start):
        args = self.args
        rng = random.Random(args.seed * 1000 + cid)
        reader = writer = None
        while True:
            if writer is None:
                try:
                    reader, writer = await open_conn(args.port)
                except (OSError, asyncio.TimeoutError):
                    stats.connect_failures += 1
                    if stats.connect_failures > 1000:
                        return
                    await asyncio.sleep(0.05)
                    continue
            roll = rng.random()
            t_now = now()
            if roll < args.no_reply_share:
                if not take():
                    break
                await self.no_reply_request(stats, rng.choice(NO_REPLY_REQUESTS), start)
                continue
            if roll < args.no_reply_share + args.busy_share:
                # Not on a probe's type: the probe is what settles the type, and a request left behind
                # meanwhile would keep a slow type (GETCPUUSAGE) unknown for good.
                busy = [t for t in self.types if self.state[t].owner is not None and self.state[t].owner_counted]
                if busy:
                    if not take():
                        break
                    await self.busy_request(stats, rng.choice(busy), start)
                continue
            tools_allowed = t_now >= self.next_tool_t
            ready = [t for t in self.types if (tools_allowed or t in NO_PROCESS_TYPES) and
                     (self.state[t].free() or self.state[t].unknown(t_now, args.margin))]
            if not ready:
                # More clients than types: wait for one to come free (or for a margin to pass).
                await self.wait_for_free(0.05)
                continue
            if not take():
                break
            t = rng.choices(ready, [args.cheap_weight if t in NO_PROCESS_TYPES else 1 for t in ready])[0]
            if t not in NO_PROCESS_TYPES:
                self.next_tool_t = max(t_now, self.next_tool_t) + 1.0 / args.tool_rate
            st = self.state[t]
            request = self.request_of(t)
            row = stats.type_row(t)
            row["sent"] += 1
            if st.ghost_t is None and roll > 1.0 - args.vanish_share:
                # Vanishes mid-command: the request goes out on a free slot, the client leaves at once.
                st.ghost_t = now()
                stats.vanished += 1
                try:
                    writer.write(request.encode())
                except ConnectionError:
                    pass
                close_conn(writer, reset=rng.random() < 0.5)
                reader = writer = None
                continue
            counted = st.ghost_t is None
            st.owner = cid
            st.owner_counted = counted
            sent_t = now()
            if counted:
                stats.counted += 1
                row["counted"] += 1
            else:
                stats.probes += 1
            line, what = None, "no reply"
            try:
                writer.write(request.encode())
                line = await read_reply(reader, args.reply_timeout if counted else args.probe_timeout)
            except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError) as e:
                what = f"connection ended: {e!r}"
            st.owner = None
            self.released()
            if line is None:
                # Its fate is unknown now: it may still be running.
                st.ghost_t = sent_t if st.ghost_t is None else max(st.ghost_t, sent_t)
                if counted:
                    stats.lost += 1
                    row["lost"] += 1
                    if len(stats.lost_samples) < 10:
                        sample = {"type": t, "request": request, "what": what, "at_s": round(sent_t - start, 3)}
                        stats.lost_samples.append(sample)
                        # Keep listening on that connection for a while: a late reply tells a slow
                        # request from a dropped one.
                        self.late_watch.append(asyncio.ensure_future(self.watch_late(reader, writer, sent_t,
                                                                                     sample)))
                        reader = writer = None
                        continue
                close_conn(writer)
                reader = writer = None
                continue
            if counted:
                stats.answered += 1
                row["answered"] += 1
            else:
                stats.probes_answered += 1
                # Answered, so the slot was free when it arrived: whatever was left behind before it
                # (with the margin for the order in which the agent reads its connections) is over.
                if st.ghost_t is not None and sent_t >= st.ghost_t + args.margin:
                    st.ghost_t = None
            stats.note_reply(t, request, line, start)
            if buffered(reader):
                stats.stray += 1
                stats.malformed += 1
                if len(stats.malformed_samples) < 8:
                    stats.malformed_samples.append({"type": t, "request": request,
                                                    "fault": "more bytes after the reply",
                                                    "reply": line[:200].decode("utf-8", "replace"),
                                                    "at_s": round(now() - start, 3)})
                close_conn(writer)
                reader = writer = None
        close_conn(writer)

    async def watch_late(self, reader, writer, sent_t, sample):
        try:
            line = await read_reply(reader, self.args.late_watch)
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError) as e:
            sample["afterwards"] = f"connection ended: {e!r}"
        else:
            sample["afterwards"] = ("no reply %.0f s after sending" % (now() - sent_t)) if line is None else \
                "late reply %.3f s after sending: %s" % (now() - sent_t, line[:80].decode("utf-8", "replace"))
        close_conn(writer)

    async def busy_request(self, stats, t, start):
        """A request of a type that is outstanding, on a connection of its own, left soon after. Until it
        is settled the type counts as busy: it may be served if the outstanding one's reply went out
        just before it arrived."""
        st = self.state[t]
        request = self.request_of(t)
        stats.busy_sent += 1
        stats.type_row(t)["sent"] += 1
        st.pending += 1
        sent_t = now()
        line = writer = None
        try:
            reader, writer = await open_conn(self.args.port)
            sent_t = now()
            writer.write(request.encode())
            line = await read_reply(reader, self.args.busy_wait)
        except (OSError, asyncio.TimeoutError):
            stats.connect_failures += 1
            writer = None
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
            pass
        close_conn(writer, reset=True)
        st.pending -= 1
        self.released()
        if line is None:
            st.ghost_t = sent_t if st.ghost_t is None else max(st.ghost_t, sent_t)
        else:
            stats.busy_answered += 1
            stats.note_reply(t, request, line, start)

    async def no_reply_request(self, stats, request, start):
        stats.no_reply_sent += 1
        try:
            reader, writer = await open_conn(self.args.port)
        except (OSError, asyncio.TimeoutError):
            stats.connect_failures += 1
            return
        line = None
        try:
            writer.write(request.encode())
            line = await read_reply(reader, self.args.no_reply_wait)
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
            pass
        close_conn(writer)
        if line is not None:
            stats.no_reply_answered += 1
            stats.malformed += 1
            if len(stats.malformed_samples) < 8:
                stats.malformed_samples.append({"type": None, "request": request,
                                                "fault": "a reply to a request that gets none",
                                                "reply": line[:200].decode("utf-8", "replace"),
                                                "at_s": round(now() - start, 3)})


# ---------------------------------------------------------------------------------------------
# Idle checks

def idle_figures(daemon):
    pid = daemon.pid
    alone, pss, anon = smaps_alone(pid)
    kids = children_of(pid)
    return {"fds": fds_of(pid), "threads": threads_of(pid), "tools": len(kids),
            "tool_names": sorted({k[2] for k in kids}), "pss_kb": pss, "pss_alone_kb": alone, "anon_kb": anon}


def wait_idle(daemon, baseline, settle, limit):
    """Waits `settle` seconds, then up to `limit` more for the descriptors, threads and tools to come
    back to the baseline; the figures at the end."""
    time.sleep(settle)
    end = now() + limit
    while True:
        if not daemon.alive():
            return None
        fig = idle_figures(daemon)
        back = (baseline is None or (fig["fds"] is not None and fig["fds"] <= baseline["fds"] and
                                     fig["threads"] is not None and fig["threads"] <= baseline["threads"])) \
            and fig["tools"] == 0
        if back or now() >= end:
            fig["waited_s"] = round(now() - end + limit + settle, 1)
            return fig
        time.sleep(0.2)


# ---------------------------------------------------------------------------------------------
# Main

def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--daemon", required=True)
    p.add_argument("--root", required=True, help="directory with opt/ and run/ for the namespace")
    p.add_argument("--fakebin", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid-record", required=True)
    p.add_argument("--device", default="/dev/root")
    p.add_argument("--ipmi", default="x")
    p.add_argument("--conns", type=int, default=1000)
    p.add_argument("--requests", type=int, default=100000)
    p.add_argument("--clients", type=int, default=50)
    p.add_argument("--phase-seconds", type=float, default=270)
    p.add_argument("--reply-timeout", type=float, default=10.0)
    p.add_argument("--probe-timeout", type=float, default=3.0)
    p.add_argument("--busy-wait", type=float, default=0.02)
    p.add_argument("--no-reply-wait", type=float, default=0.05)
    p.add_argument("--margin", type=float, default=0.5)
    p.add_argument("--late-watch", type=float, default=20.0)
    p.add_argument("--cheap-weight", type=int, default=20)
    p.add_argument("--tool-rate", type=float, default=60.0)
    p.add_argument("--vanish-share", type=float, default=0.01)
    p.add_argument("--busy-share", type=float, default=0.01)
    p.add_argument("--no-reply-share", type=float, default=0.003)
    p.add_argument("--settle", type=float, default=2.0)
    p.add_argument("--idle-limit", type=float, default=20.0)
    p.add_argument("--pss-growth-limit-kb", type=int, default=1024)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()

    # Become a child subreaper, so that the daemon, once it has forked and its launcher has exited,
    # is this process's child and its exit status can be read.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        print("soak: cannot become a child subreaper; a crash is seen, its exit status is not", file=sys.stderr)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = args.conns + 200
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(want, soft)), hard))

    daemon = Daemon(args)
    if not daemon.launch():
        print("soak: hostalyxd did not start and answer GETVER#", file=sys.stderr)
        daemon.stop(5)
        return 2

    soak = Soak(args, daemon)
    started = idle_figures(daemon)
    phases = []
    checks = []
    idle = {}

    def check(name, ok, detail):
        checks.append({"check": name, "ok": bool(ok), "detail": detail})

    def run_phase(name, coro_factory, stats):
        t0 = now()
        extra = None
        if daemon.alive():
            extra = asyncio.run(coro_factory(stats))
        alive = daemon.alive()
        phases.append((name, stats, extra, alive))
        print(f"  {name}: {stats.sent} requests in {now() - t0:.1f} s, daemon "
              f"{'running' if alive else 'ENDED (' + str(daemon.exit_status) + ')'}", flush=True)
        return alive

    print(f"soak: hostalyxd pid {daemon.pid} on 127.0.0.1:{args.port}; {args.conns} connections, "
          f"2 x {args.requests} requests from {args.clients} clients", flush=True)

    warm = Stats("warm-up")
    run_phase("warm-up (each read-only type once)", soak.warm_up, warm)
    baseline = wait_idle(daemon, None, args.settle, 0) if daemon.alive() else None
    idle["baseline"] = baseline
    soak.baseline_fds = baseline["fds"] if baseline else None

    a = Stats("a")
    conn_extra = {}

    async def phase_a(stats):
        conn_extra.update(await soak.many_connections(stats, args.conns))

    if baseline:
        run_phase(f"phase a ({args.conns} connections held open)", phase_a, a)
        idle["a"] = wait_idle(daemon, baseline, args.settle, args.idle_limit) if daemon.alive() else None
    b = Stats("b")
    if baseline and daemon.alive():
        run_phase(f"phase b ({args.requests} mixed requests)", lambda s: soak.mixed(s, args.requests, args.clients), b)
        idle["b"] = wait_idle(daemon, baseline, args.settle, args.idle_limit) if daemon.alive() else None
    c = Stats("c")
    if baseline and daemon.alive():
        run_phase(f"phase c ({args.requests} more)", lambda s: soak.mixed(s, args.requests, args.clients), c)
        idle["c"] = wait_idle(daemon, baseline, args.settle, args.idle_limit) if daemon.alive() else None

    survived = daemon.alive()
    daemon_cpu, tools_cpu = cpu_seconds(daemon.pid) if survived else (None, None)
    me = resource.getrusage(resource.RUSAGE_SELF)
    client_cpu = me.ru_utime + me.ru_stime
    stop_status, stop_s = daemon.stop(15) if survived else (daemon.exit_status, 0.0)
    reaped_zombies()

    # -- checks ---------------------------------------------------------------------------------
    all_stats = [warm, a, b, c]
    check("crashes", survived, "daemon ran through every phase" if survived
          else f"daemon ended: {daemon.exit_status}")
    check("stopped cleanly on SIGTERM", not survived or stop_status == "exit 0",
          f"{stop_status} after {stop_s:.1f} s" if survived else "not reached")
    malformed = sum(s.malformed for s in all_stats)
    check("malformed replies", malformed == 0, f"{malformed}")
    lost = sum(s.lost for s in all_stats)
    check("requests of a free slot unanswered", lost == 0,
          f"{lost} of {sum(s.counted for s in all_stats)}")
    check("phase a: every connection opened and answered",
          conn_extra.get("opened") == args.conns and a.answered == args.conns,
          f"opened {conn_extra.get('opened')}, answered {a.answered} of {args.conns}, "
          f"connect failures {a.connect_failures}")
    for phase in ("a", "b", "c"):
        fig = idle.get(phase)
        if fig is None or baseline is None:
            check(f"phase {phase}: back to idle", False, "not reached")
            continue
        ok_fds = fig["fds"] is not None and fig["fds"] <= baseline["fds"]
        ok_threads = fig["threads"] is not None and fig["threads"] <= baseline["threads"]
        check(f"phase {phase}: file descriptors back to idle", ok_fds, f"{fig['fds']} (idle {baseline['fds']})")
        check(f"phase {phase}: threads back to idle", ok_threads, f"{fig['threads']} (idle {baseline['threads']})")
        check(f"phase {phase}: no tool process left", fig["tools"] == 0,
              f"{fig['tools']} {' '.join(fig['tool_names'])}".strip())
    # PSS splits shared pages among the processes that map them, so on a shared machine it moves
    # whenever other processes mapping the same libraries come and go; the growth is judged on PSS as
    # if the daemon were alone (file-backed pages in full), which moves only with the daemon itself.
    growth = growth_plain = None
    if idle.get("b") and idle.get("c") and idle["b"]["pss_alone_kb"] is not None and \
            idle["c"]["pss_alone_kb"] is not None:
        growth = idle["c"]["pss_alone_kb"] - idle["b"]["pss_alone_kb"]
        growth_plain = idle["c"]["pss_kb"] - idle["b"]["pss_kb"]
        check("PSS growth from phase b to phase c", growth < args.pss_growth_limit_kb,
              f"{growth} kB as if alone (plain PSS: {growth_plain} kB); limit < {args.pss_growth_limit_kb} kB")
    else:
        check("PSS growth from phase b to phase c", False, "not measured")
    for s in (b, c):
        if s.truncated:
            check(f"phase {s.name}: all requests sent in time", False,
                  f"stopped at {s.sent} after {args.phase_seconds:.0f} s")
    types_counted = {t for s in all_stats for t, row in s.per_type.items() if row["counted"] > 0}
    missing = [t for t in READ_ONLY_TYPES if t not in types_counted]
    check("every read-only type sent on a free slot", not missing, "missing: " + " ".join(missing) if missing
          else f"{len(types_counted)} types")

    # -- report ---------------------------------------------------------------------------------
    print()
    print("phase      sent  counted answered  lost  probes(ans)  vanished  busy(ans)  no-reply(ans)  malformed  "
          "AgentError  connect-fail  seconds  req/s")
    for s in all_stats:
        rate = s.sent / s.elapsed if s.elapsed > 0 else 0
        print(f"{s.name:<8} {s.sent:>6} {s.counted:>8} {s.answered:>8} {s.lost:>5} {s.probes:>7}({s.probes_answered})"
              f" {s.vanished:>9} {s.busy_sent:>6}({s.busy_answered}) {s.no_reply_sent:>9}({s.no_reply_answered})"
              f" {s.malformed:>10} {s.errors:>11} {s.connect_failures:>13} {s.elapsed:>8.1f} {rate:>6.0f}")
    print()
    print("per type over phases b and c: sent, counted (on a free slot), answered, lost, AgentError; a reply")
    for t in sorted(READ_ONLY_TYPES):
        rows = [s.per_type.get(t) for s in (b, c) if s.per_type.get(t)]
        tot = {k: sum(r[k] for r in rows) for k in ("sent", "counted", "answered", "lost", "errors")}
        sample = next((r["sample"] for r in rows if r["sample"]), "")
        print(f"  {t:<17} {tot['sent']:>6} {tot['counted']:>6} {tot['answered']:>6} {tot['lost']:>4} "
              f"{tot['errors']:>6}  {sample}")
    print()
    print("daemon idle figures (fds, threads, tool processes, PSS kB, PSS as if alone kB, of which anonymous):")
    print(f"  just started             {started['fds']:>5} {started['threads']:>4} {started['tools']:>3}"
          f" {started['pss_kb']:>7} {started['pss_alone_kb']:>7} {started['anon_kb']:>7}")
    for name in ("baseline", "a", "b", "c"):
        fig = idle.get(name)
        label = {"baseline": "after the warm-up (idle)", "a": "after phase a", "b": "after phase b",
                 "c": "after phase c"}[name]
        if fig:
            print(f"  {label:<24} {fig['fds']:>5} {fig['threads']:>4} {fig['tools']:>3} {fig['pss_kb']:>7}"
                  f" {fig['pss_alone_kb']:>7} {fig['anon_kb']:>7}   (waited {fig.get('waited_s', 0)} s)")
        else:
            print(f"  {label:<24} -")
    if conn_extra:
        print(f"  phase a: daemon fds with all {conn_extra.get('opened')} connections accepted:"
              f" {conn_extra.get('daemon_fds_all_open')}, after all were answered: {conn_extra.get('daemon_fds_all_answered')}")
    for s in all_stats:
        for sample in s.lost_samples:
            print(f"  LOST ({s.name}): {sample}")
        for sample in s.malformed_samples:
            print(f"  MALFORMED ({s.name}): {sample}")
    if daemon_cpu is not None:
        print(f"  CPU time over the whole soak: daemon {daemon_cpu:.1f} s, its tools {tools_cpu:.1f} s,"
              f" this client {client_cpu:.1f} s")
    print()
    failed = [ch for ch in checks if not ch["ok"]]
    for ch in checks:
        print(f"  {'ok  ' if ch['ok'] else 'FAIL'}  {ch['check']}: {ch['detail']}")
    print()
    summary = {
        "ok": not failed,
        "crashes": 0 if survived else 1,
        "daemon_end": None if survived else daemon.exit_status,
        "stop": stop_status,
        "malformed": malformed,
        "lost": lost,
        "counted": sum(s.counted for s in all_stats),
        "sent": {s.name: s.sent for s in all_stats},
        "pss_growth_kb": growth,
        "pss_growth_plain_kb": growth_plain,
        "idle": idle,
        "started": started,
        "phase_a": conn_extra,
        "phase_seconds": {s.name: round(s.elapsed, 1) for s in all_stats},
        "cpu_seconds": {"daemon": daemon_cpu, "tools": tools_cpu, "client": round(client_cpu, 1)},
        "checks_failed": [ch["check"] for ch in failed],
    }
    print(json.dumps(summary, separators=(", ", ": ")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
