#!/usr/bin/env python3
"""Speed and memory of bootlume-encode on an HD still, against FFmpeg's
mpeg2video encoder on the same picture in the same run.

Each corpus picture is stretched to the size (default 1920x1080) by ImageMagick
and saved as PNG: that PNG is the source. Ours: bootlume-encode --size WxH -s
BUDGET (rate search included), RUNS times. Peer: FFmpeg's mpeg2video with the
quality benchmark's tuned settings (-qmin 1 -trellis 2 -mbd rd -intra_vlc 1),
one encode at the quantiser of its largest stream within the budget, found
before timing: the peer's time holds no search, ours does. Both are timed the
same way (wall clock and CPU of the child process, median over the runs), and
their peak resident memory is read from the kernel (ru_maxrss of the child).

Targets: median wall time <= 0.6 s for every picture, peak memory <= 3 x the decoded
source (width x height x 3 bytes) + 32 MiB. On a shared machine wall times
carry other people's load: the CPU times and the ratio to the peer, measured
interleaved with ours, say more.

Usage: bench/encoder/encode-speed.py [--runs N] [--size WxH] [--budget BYTES] [PICTURE...]
Env: BUILD (default build); pictures default to the corpus of
scripts/fetch-corpus.sh.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TUNED = ["-qmin", "1", "-trellis", "2", "-mbd", "rd", "-intra_vlc", "1"]
END_CODE_BYTES = 4  # FFmpeg does not write the sequence end code
MIB = 1 << 20
TARGET_SECONDS = 0.6


def timed(args):
    """Wall seconds, CPU seconds and peak RSS in bytes of one run of `args`; exits on failure."""
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(args)} failed (status {child.returncode}): {error.strip()[-300:]}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def peer_args(source, q, out):
    return ["ffmpeg", "-v", "error", "-y", "-i", source, "-c:v", "mpeg2video", "-frames:v", "1",
            "-pix_fmt", "yuv420p", "-q:v", str(q), *TUNED, "-f", "mpeg2video", out]


def peer_quantiser(source, budget, work):
    """The quantiser of the peer's largest stream within the budget (sizes fall with q: the first that fits)."""
    out = os.path.join(work, "peer.m2v")
    for q in range(1, 32):
        timed(peer_args(source, q, out))
        if os.path.getsize(out) + END_CODE_BYTES <= budget:
            return q
    return 31


def measure(picture, size, budget, runs, ours, work):
    width, height = size
    source = os.path.join(work, "source.png")
    made = subprocess.run(["convert", picture, "-resize", f"{width}x{height}!", "-depth", "8", "PNG24:" + source],
                          capture_output=True, text=True)  # ImageMagick warns about some pictures' metadata
    if made.returncode != 0:
        sys.exit(f"cannot make the source of {picture}: {made.stderr.strip()[-300:]}")
    q = peer_quantiser(source, budget, work)
    mine, peer = [], []
    out = os.path.join(work, "ours.m2v")
    for _ in range(runs):  # interleaved, so both see the same load
        mine.append(timed([ours, "-f", source, "-o", out, "-s", str(budget), "--size", f"{width}x{height}"]))
        peer.append(timed(peer_args(source, q, os.path.join(work, "peer.m2v"))))
    return {"bytes": os.path.getsize(out), "q": q,
            "wall": statistics.median(r[0] for r in mine), "cpu": statistics.median(r[1] for r in mine),
            "rss": max(r[2] for r in mine), "peer_wall": statistics.median(r[0] for r in peer),
            "peer_cpu": statistics.median(r[1] for r in peer), "peer_rss": max(r[2] for r in peer)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pictures", nargs="*")
    parser.add_argument("--runs", type=int, default=5, help="runs of each encoder per picture (default 5)")
    parser.add_argument("--size", default="1920x1080", help="the still's size (default 1920x1080)")
    parser.add_argument("--budget", type=int, default=131072, help="the byte budget (default 131072)")
    args = parser.parse_args()
    size = tuple(int(v) for v in args.size.split("x"))
    ours = os.path.join(os.environ.get("BUILD", os.path.join(ROOT, "build")), "bin", "bootlume-encode")
    if not os.access(ours, os.X_OK):
        sys.exit(f"build first: {ours} is missing")
    pictures = args.pictures
    if not pictures:
        corpus = subprocess.run([os.path.join(ROOT, "scripts", "fetch-corpus.sh"), "--quiet"], capture_output=True,
                                text=True, check=True).stdout.strip()
        pictures = sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
                          if not f.startswith(".") and not f.endswith(".bad"))
    limit = 3 * size[0] * size[1] * 3 + 32 * MIB
    print(f"# bootlume-encode --size {args.size} -s {args.budget}, {args.runs} runs each, medians;"
          f" peer: FFmpeg mpeg2video, tuned, one encode at its fitting quantiser (no search)")
    print(f"# load average at start: {' '.join(f'{v:.2f}' for v in os.getloadavg())} on {os.cpu_count()} cores")
    print(f"{'picture':<20} {'wall s':>7} {'cpu s':>7} {'RSS MiB':>8} {'bytes':>7} | {'peer q':>6} {'wall s':>7}"
          f" {'cpu s':>7} {'RSS MiB':>8} | {'wall/peer':>9} {'cpu/peer':>8}")
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for picture in pictures:
            r = measure(picture, size, args.budget, args.runs, ours, work)
            rows.append(r)
            print(f"{os.path.splitext(os.path.basename(picture))[0]:<20} {r['wall']:7.3f} {r['cpu']:7.3f}"
                  f" {r['rss'] / MIB:8.1f} {r['bytes']:7d} | {r['q']:6d} {r['peer_wall']:7.3f} {r['peer_cpu']:7.3f}"
                  f" {r['peer_rss'] / MIB:8.1f} | {r['wall'] / r['peer_wall']:9.2f} {r['cpu'] / r['peer_cpu']:8.2f}",
                  flush=True)
    wall = statistics.median(r["wall"] for r in rows)
    cpu = statistics.median(r["cpu"] for r in rows)
    worst_wall = max(r["wall"] for r in rows)
    rss = max(r["rss"] for r in rows)
    ratio = statistics.median(r["wall"] / r["peer_wall"] for r in rows)
    cpu_ratio = statistics.median(r["cpu"] / r["peer_cpu"] for r in rows)
    print(f"\nmedian over pictures: wall {wall:.3f} s (slowest picture {worst_wall:.3f} s), cpu {cpu:.3f} s;"
          f" ratio to peer: wall {ratio:.2f}, cpu {cpu_ratio:.2f}")
    print(f"peak RSS {rss / MIB:.1f} MiB, limit {limit / MIB:.1f} MiB (3 x {size[0]}x{size[1]}x3 bytes + 32 MiB)")
    print(f"# load average at end: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    met = worst_wall <= TARGET_SECONDS and rss <= limit
    print(f"targets (every picture's median wall <= {TARGET_SECONDS} s, peak RSS <= limit): {'met' if met else 'MISSED'}")


if __name__ == "__main__":
    main()
