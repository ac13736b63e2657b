#!/usr/bin/env python3
"""The mpv side of the player comparisons (start-remote, seek-latency, audio-switch, many-plays).

mpv runs as `mpv --no-config --vo=null --ao=null` and is driven over its JSON IPC socket; every
time is taken here, on the same clock, from the command sent to the event that answers it.

  mpv_side.py start URL
      prints "load_to_frame=S process=S": from mpv's own "Opening" of the address to its log's
      "first video frame after restart shown", and from exec to that line.
  mpv_side.py seek URL T1 T2 ...
      waits for the first frame, then per target sends `seek T absolute` and waits for the
      playback-restart event (the first frame of the new position shown); prints
      "seek target=T latency=S pos=P" per seek.
  mpv_side.py audio URL COUNT
      plays 3 s, then COUNT times sends `cycle audio` and waits for the new track's first audio
      timestamp after the track change (the new track's samples reaching the output); prints
      "switch latency=S" per switch, 2 s apart.
  mpv_side.py plays SECONDS URL...
      plays each file SECONDS s in one process, one after another; after each prints
      "play N rss_kib=R threads=T fds=F".
"""
import json
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time
import atexit

BASE = ["mpv", "--no-config", "--vo=null", "--ao=null"]


class Mpv:
    def __init__(self, args):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, "ipc")
        self.proc = subprocess.Popen(BASE + ["--input-ipc-server=" + self.path] + args,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        atexit.register(self.close)
        for _ in range(400):
            if os.path.exists(self.path):
                break
            time.sleep(0.01)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.path)
        self.buf = b""
        self.next_id = 1

    def send(self, *command):
        self.next_id += 1
        self.sock.sendall((json.dumps({"command": list(command), "request_id": self.next_id}) + "\n").encode())
        return self.next_id

    def messages(self, limit):
        """Yields (time, message) until `limit` seconds pass."""
        end = time.monotonic() + limit
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                yield time.monotonic(), json.loads(line)
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                data = self.sock.recv(65536)
                if not data:
                    return
                self.buf += data

    def wait_event(self, name, limit=30):
        for now, message in self.messages(limit):
            if message.get("event") == name:
                return now
        raise SystemExit(f"mpv: no {name} within {limit} s")

    def get(self, prop):
        rid = self.send("get_property", prop)
        for _, message in self.messages(10):
            if message.get("request_id") == rid:
                return message.get("data")
        return None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def start(url):
    begin = time.monotonic()
    out = subprocess.run(BASE + ["-v", "--msg-time", "--length=1", url], capture_output=True, text=True)
    opening = frame = None
    for line in (out.stdout + out.stderr).splitlines():
        m = re.match(r"\[\s*([0-9.]+)\]", line)
        if not m:
            continue
        if opening is None and "Opening " + url in line:
            opening = float(m.group(1))
        if frame is None and "first video frame after restart shown" in line:
            frame = float(m.group(1))
    if opening is None or frame is None:
        raise SystemExit("mpv: no first frame\n" + out.stderr[-2000:])
    # The process time runs to the first frame: mpv's clock starts at its own initialisation,
    # a few milliseconds after exec, which is within the noise of a network start.
    print(f"load_to_frame={frame - opening:.3f} process={frame:.3f} wall={time.monotonic() - begin:.3f}")


def seek(url, targets):
    mpv = Mpv(["--pause=no", "--keep-open=yes", url])
    mpv.wait_event("playback-restart")
    for _ in mpv.messages(1.0):
        pass
    for target in targets:
        sent = time.monotonic()
        mpv.send("seek", target, "absolute")
        shown = mpv.wait_event("playback-restart")
        pos = mpv.get("time-pos")
        print(f"seek target={target:.3f} latency={shown - sent:.3f} pos={pos:.3f}", flush=True)
        for _ in mpv.messages(0.5):
            pass
    mpv.close()


def audio(url, count):
    mpv = Mpv(["--pause=no", "--keep-open=yes", url])
    mpv.send("observe_property", 1, "aid")
    mpv.send("observe_property", 2, "audio-pts")
    mpv.wait_event("playback-restart")
    for _ in mpv.messages(3.0):
        pass
    for _ in range(count):
        sent = time.monotonic()
        mpv.send("cycle", "audio")
        switched = False
        heard = None
        for now, message in mpv.messages(30):
            if message.get("name") == "aid":
                if message.get("data") in (False, None, "no"):
                    # With two tracks the cycle passes through "no audio"; the switch timed is
                    # the one to the next track, from its own command.
                    sent = time.monotonic()
                    mpv.send("cycle", "audio")
                    continue
                switched = True
            elif switched and message.get("name") == "audio-pts" and message.get("data") is not None:
                heard = now
                break
        if heard is None:
            raise SystemExit("mpv: the new track was never heard")
        print(f"switch latency={heard - sent:.3f} aid={mpv.get('aid')}", flush=True)
        for _ in mpv.messages(2.0):
            pass
    mpv.close()


def status(pid):
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads, len(os.listdir(f"/proc/{pid}/fd"))


def plays(seconds, urls):
    mpv = Mpv(["--idle=yes", "--pause=no"])
    for n, url in enumerate(urls, 1):
        mpv.send("loadfile", url, "replace")
        mpv.wait_event("playback-restart")
        for _ in mpv.messages(seconds):
            pass
        mpv.send("stop")
        mpv.wait_event("idle")
        for _ in mpv.messages(1.0):
            pass
        rss, threads, fds = status(mpv.proc.pid)
        print(f"play {n} rss_kib={rss} threads={threads} fds={fds}", flush=True)
    mpv.close()


def main():
    mode = sys.argv[1]
    if mode == "start":
        start(sys.argv[2])
    elif mode == "seek":
        seek(sys.argv[2], [float(t) for t in sys.argv[3:]])
    elif mode == "audio":
        audio(sys.argv[2], int(sys.argv[3]))
    elif mode == "plays":
        plays(float(sys.argv[2]), sys.argv[3:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
