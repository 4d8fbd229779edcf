#!/usr/bin/env python3
"""Encoder quality at byte budgets, ours against FFmpeg's MPEG-2 or MPEG-1
encoder, scored as a receiver shows the picture.

--format chooses the still (default pal):
  pal           MPEG-2 720x576, interlaced (the window's "-p")
  mpeg2-720p    MPEG-2 1280x720, progressive, BT.709
  mpeg2-1080i   MPEG-2 1920x1080, interlaced, BT.709
  mpeg1-720p    MPEG-1 1280x720
  mpeg1-1080    MPEG-1 1920x1080
  new           what `bootlume-cli new PICTURE --budget B` makes with its defaults:
                the mpeg2-720p still (default budget 150000)
Reference: each corpus picture stretched to the format's size by ImageMagick
(convert PIC -resize 'WxH!'). Every stream, ours and the peers', is decoded
by FFmpeg and converted to R'G'B' by the format's matrix (BT.709 for the HD
MPEG-2 formats, whose streams, ours and the peers', say so; BT.601 for PAL and
MPEG-1, which says nothing) with chroma upsampled where the standard puts it
(MPEG-2: co-sited with the even luma columns, midway between rows; MPEG-1:
midway between columns and rows; bicubic, accurate rounding), then scored by
RGB PSNR against the reference. FFmpeg's default conversion (chroma repeated
over its 2x2 block, matrix from the stream's colour description) is kept as a
second score for reference.

Peers (FFmpeg's mpeg2video, or mpeg1video for MPEG-1), each given its largest
stream within the budget over its quantiser grid -q:v 1..31 (+4 bytes for the
sequence end code FFmpeg does not write); for the HD MPEG-2 formats each peer
converts by BT.709 and writes BT.709's colour description, as ours does:
  default       FFmpeg's default settings, on the PNG;
  tuned         -qmin 1 -trellis 2 -mbd rd (and -intra_vlc 1 for MPEG-2), on
                the PNG;
  tuned-sited   the same on a 4:2:0 frame made with the format's chroma siting
                (swscale out_h_chr_pos=0 (MPEG-1: 128):out_v_chr_pos=128,
                Lanczos, accurate rounding).
The best peer of each picture counts. Also shown: "uncoded", our picture
path's 4:2:0 frame before coding; "core", our encoder core coding the very
frame tuned-sited codes (coding alone, without our picture path).

Usage: bench/encoder/receiver-quality.py [--format F] [--jobs N] [--cache DIR] [BUDGET...]
  (budgets default to 16384 32704 65536 for pal, 150000 for new, 65536 131072 for the other
  HD formats)
Env: BUILD (default build), PICTURES (blank-separated paths; default the corpus
of scripts/fetch-corpus.sh).
--cache DIR keeps the peers' stream sizes and scores per picture between runs
(keyed by the format, the reference picture and the FFmpeg version).
Targets: no picture below its best peer, mean lead >= +0.5 dB (pal only), our
stream >= 98% of the budget unless our best stream is smaller, never over.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRID = range(1, 32)
TUNED = ["-qmin", "1", "-trellis", "2", "-mbd", "rd"]
BT709_TAGS = ["-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"]


@dataclass(frozen=True)
class Format:
    width: int
    height: int
    ours: tuple       # our encoder's options
    mpeg1: bool
    bt709: bool       # converted by BT.709 and said so in the stream
    cli_new: bool = False  # ours made by `bootlume-cli new` (whose defaults are `ours`), not bootlume-encode

    @property
    def matrix(self):
        return "bt709" if self.bt709 else "bt601"

    @property
    def chroma_h(self):  # horizontal chroma position in 1/256 of a luma pel pair
        return 128 if self.mpeg1 else 0

    @property
    def codec(self):
        return "mpeg1video" if self.mpeg1 else "mpeg2video"

    @property
    def raw_420(self):
        return ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{self.width}x{self.height}"]

    def conversion(self, name):
        if name == "default":
            return "format=rgb24"
        return (f"scale=in_color_matrix={self.matrix}:in_h_chr_pos={self.chroma_h}:in_v_chr_pos=128"
                ":flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24")

    def sited_420(self):
        return (f"scale=out_color_matrix={self.matrix}:out_h_chr_pos={self.chroma_h}:out_v_chr_pos=128"
                ":flags=lanczos+accurate_rnd+full_chroma_inp,format=yuv420p")

    def peer_options(self, peer):
        options = [] if peer == "default" else TUNED + ([] if self.mpeg1 else ["-intra_vlc", "1"])
        if self.bt709:
            # FFmpeg converts the PNG by BT.601 unless told; the tags alone would mislabel it.
            if peer != "tuned-sited":
                options = ["-vf", f"scale=out_color_matrix=bt709,format=yuv420p", *options]
            options += BT709_TAGS
        return options


FORMATS = {
    "pal": Format(720, 576, ("-p",), False, False),
    "mpeg2-720p": Format(1280, 720, ("--size", "1280x720", "--progressive"), False, True),
    "mpeg2-1080i": Format(1920, 1080, ("--size", "1920x1080"), False, True),
    "mpeg1-720p": Format(1280, 720, ("--size", "1280x720", "--mpeg1"), True, False),
    "mpeg1-1080": Format(1920, 1080, ("--size", "1920x1080", "--mpeg1"), True, False),
    "new": Format(1280, 720, ("--size", "1280x720", "--progressive"), False, True, cli_new=True),
}
CONVERSIONS = ("receiver", "default")
# FFmpeg must be told: its probe can tie MPEG video with H.263 on a single picture.
STREAM = ["-f", "mpegvideo", "-i"]
PEERS = ("default", "tuned", "tuned-sited")
END_CODE_BYTES = 4
BEST_STREAM_BUDGET = 4000000  # beyond any stream: gives our best one


class MeasureError(Exception):
    pass


def run(*args):
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise MeasureError(f"{' '.join(args)} failed (status {done.returncode}): {done.stderr.strip()[-300:]}")


def score(fmt, source, reference, conversion):
    """RGB PSNR of the first picture of `source` (input options and path) against `reference`."""
    graph = f"[0:v]{fmt.conversion(conversion)}[a];[1:v]format=rgb24[b];[a][b]psnr"
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", *source, "-i", reference, "-frames:v", "1",
                          "-lavfi", graph, "-f", "null", "-"], capture_output=True, text=True).stderr
    found = re.findall(r"average:([0-9.]+|inf)", out)
    if not found:
        raise MeasureError(f"no PSNR for {' '.join(source)}: {out.strip()[-300:]}")
    return float(found[-1])


def peer_streams(fmt, peer, qs, reference, sited, outs):
    """The peer's streams at quantisers `qs`, written to `outs`, by one FFmpeg (the picture read once)."""
    source = ["-i", reference] if peer != "tuned-sited" else [*fmt.raw_420, "-i", sited]
    outputs = []
    for q, out in zip(qs, outs):
        outputs += ["-c:v", fmt.codec, "-frames:v", "1", "-pix_fmt", "yuv420p", "-q:v", str(q),
                    *fmt.peer_options(peer), "-f", fmt.codec, out]
    run("ffmpeg", "-v", "error", "-y", *source, *outputs)
    return [os.path.getsize(out) + END_CODE_BYTES for out in outs]


def ours_command(fmt, build, work, picture, out, budget):
    """Our program's command line and environment for a stream of `picture` within `budget` bytes."""
    if fmt.cli_new:
        # A work area of its own: pictures measured at once do not wait for each other.
        environment = dict(os.environ, XDG_RUNTIME_DIR=work)
        return [os.path.join(build, "bin", "bootlume-cli"), "new", picture, "-o", out, "--budget", str(budget)], environment
    return [os.path.join(build, "bin", "bootlume-encode"), *fmt.ours, "-f", picture, "-o", out, "-s", str(budget)], None


def ffmpeg_version():
    return subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.splitlines()[0]


def measure_picture(fmt_name, picture, budgets, build, cache_dir):
    fmt = FORMATS[fmt_name]
    name = os.path.splitext(os.path.basename(picture))[0]
    raw = os.path.join(build, "bin", "bootlume-encode-raw")
    to_yuv = os.path.join(build, "bin", "bootlume-picture-to-yuv")
    with tempfile.TemporaryDirectory() as work:
        reference = os.path.join(work, "ref.png")
        sited = os.path.join(work, "sited.yuv")
        run("convert", picture, "-resize", f"{fmt.width}x{fmt.height}!", "-depth", "8", "PNG24:" + reference)
        run("ffmpeg", "-v", "error", "-y", "-i", reference, "-vf", fmt.sited_420(), "-f", "rawvideo", sited)

        # Peers: sizes over the whole grid, scores of the streams chosen (cached).
        with open(reference, "rb") as f:
            key = hashlib.sha256(f.read() + ffmpeg_version().encode() + repr(fmt).encode()).hexdigest()
        cache_file = name + ".json" if fmt_name == "pal" else f"{name}.{fmt_name}.json"
        cache_path = os.path.join(cache_dir, cache_file) if cache_dir else None
        cache = {"key": key, "sizes": {}, "scores": {}}
        if cache_path and os.path.exists(cache_path):
            with open(cache_path) as f:
                stored = json.load(f)
            if stored.get("key") == key:
                cache = stored
        streams = {}
        for peer in PEERS:
            if peer not in cache["sizes"]:
                paths = [os.path.join(work, f"{peer}.{q}.m2v") for q in GRID]
                cache["sizes"][peer] = peer_streams(fmt, peer, GRID, reference, sited, paths)
                streams.update({(peer, q): path for q, path in zip(GRID, paths)})

        def peer_score(peer, q, conversion):
            entry = f"{peer}/{q}/{conversion}"
            if entry not in cache["scores"]:
                path = streams.get((peer, q)) or os.path.join(work, f"{peer}.{q}.m2v")
                if not os.path.exists(path):
                    peer_streams(fmt, peer, [q], reference, sited, [path])
                cache["scores"][entry] = score(fmt, [*STREAM, path], reference, conversion)
            return cache["scores"][entry]

        uncoded_yuv = os.path.join(work, "uncoded.yuv")
        run(to_yuv, reference, str(fmt.width), str(fmt.height), uncoded_yuv, fmt.matrix,
            "centred" if fmt.mpeg1 else "mpeg2")
        row = {"picture": name, "uncoded": score(fmt, [*fmt.raw_420, "-i", uncoded_yuv], reference, "receiver")}
        best_stream = os.path.join(work, "best.m2v")
        command, environment = ours_command(fmt, build, work, reference, best_stream, BEST_STREAM_BUDGET)
        done = subprocess.run(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise MeasureError(f"{' '.join(command)} failed (status {done.returncode}): {done.stderr.strip()[-300:]}")
        row["best_bytes"] = os.path.getsize(best_stream)

        row["budgets"] = {}
        for budget in budgets:
            entry = {"peers": {}}
            for peer in PEERS:
                fitting = [(size, q) for q, size in zip(GRID, cache["sizes"][peer]) if size <= budget]
                if fitting:
                    size, q = max(fitting)
                    entry["peers"][peer] = {"q": q, "bytes": size,
                                            **{c: peer_score(peer, q, c) for c in CONVERSIONS}}
            mine = os.path.join(work, "ours.m2v")
            if os.path.exists(mine):
                os.remove(mine)
            start = time.monotonic()
            command, environment = ours_command(fmt, build, work, reference, mine, budget)
            subprocess.run(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            entry["seconds"] = time.monotonic() - start
            if os.path.exists(mine):
                entry["bytes"] = os.path.getsize(mine)
                for conversion in CONVERSIONS:
                    entry[conversion] = score(fmt, [*STREAM, mine], reference, conversion)
            core = os.path.join(work, "core.m2v")
            core_format = [o for o in fmt.ours if o != "-p"]
            if subprocess.run([raw, sited, str(fmt.width), str(fmt.height), str(budget), core, *core_format],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                entry["core"] = score(fmt, [*STREAM, core], reference, "receiver")
            row["budgets"][budget] = entry
        if cache_path:
            os.makedirs(cache_dir, exist_ok=True)
            with open(cache_path + ".tmp", "w") as f:
                json.dump(cache, f)
            os.replace(cache_path + ".tmp", cache_path)
    return row


def best_peer(entry, conversion):
    scored = [(values[conversion], peer) for peer, values in entry["peers"].items()]
    return max(scored) if scored else (None, None)


def report(fmt_name, rows, budgets):
    fmt = FORMATS[fmt_name]
    summary = []
    ours = "bootlume-cli new --budget B" if fmt.cli_new else f"bootlume-encode {' '.join(fmt.ours)}"
    print(f"# format {fmt_name}: {'MPEG-1' if fmt.mpeg1 else 'MPEG-2'} {fmt.width}x{fmt.height},"
          f" ours: {ours}; peer: FFmpeg's {fmt.codec}")
    for budget in budgets:
        print(f"\n## budget {budget}: RGB PSNR in dB, {fmt.matrix.upper()}, chroma upsampled at"
              f" {'MPEG-1' if fmt.mpeg1 else 'MPEG-2'}'s positions (default: FFmpeg's default conversion)")
        header = (f"{'picture':<20} {'ours':>7} {'peer':>7} {'(best)':<13} {'lead':>7} {'core':>7} {'uncoded':>7}"
                  f" {'bytes':>6} {'share':>6} {'time s':>6} | {'default':>7} {'peer':>7} {'lead':>7}")
        print(header)
        leads, default_leads, shares, short = [], [], [], []
        worst = None
        over = 0
        for row in rows:
            entry = row["budgets"][budget]
            peer_db, peer = best_peer(entry, "receiver")
            peer_default, _ = best_peer(entry, "default")
            if "bytes" not in entry or peer_db is None:
                print(f"{row['picture']:<20} {'ours: no stream' if 'bytes' not in entry else 'no peer fits'}")
                continue
            lead = entry["receiver"] - peer_db
            default_lead = entry["default"] - peer_default
            share = entry["bytes"] / budget
            leads.append(lead)
            default_leads.append(default_lead)
            shares.append(share)
            over += entry["bytes"] > budget
            # Below 98% only where our best stream itself is smaller.
            if share < 0.98 and entry["bytes"] < row["best_bytes"]:
                short.append(row["picture"])
            if worst is None or lead < worst[1]:
                worst = (row["picture"], lead)
            core = f"{entry['core'] - peer_db:+7.3f}" if "core" in entry else f"{'-':>7}"
            print(f"{row['picture']:<20} {entry['receiver']:7.3f} {peer_db:7.3f} {'(' + peer + ')':<13} {lead:+7.3f}"
                  f" {core} {row['uncoded'] - peer_db:+7.3f} {entry['bytes']:6d} {100 * share:5.1f}%"
                  f" {entry['seconds']:6.3f} | {entry['default']:7.3f} {peer_default:7.3f} {default_lead:+7.3f}")
        if not leads:
            print("no picture has both our stream and a peer's at this budget")
            continue
        below = sum(1 for lead in leads if lead < 0)
        print(f"{'MEAN':<20} {'':>7} {'':>7} {'':<13} {statistics.mean(leads):+7.3f} {'':>7} {'':>7}"
              f" {'':>6} {100 * statistics.mean(shares):5.1f}% {'':>6} | {'':>7} {'':>7}"
              f" {statistics.mean(default_leads):+7.3f}")
        print("columns: lead, core and uncoded are differences from the best peer; core: our encoder core on"
              " tuned-sited's own frame; uncoded: our 4:2:0 frame before coding")
        summary.append((budget, statistics.mean(leads), worst, below, statistics.mean(shares), min(shares), short,
                        over, statistics.mean(default_leads), min(default_leads)))

    mean_target = 0.5 if fmt_name == "pal" else None
    print("\n## Summary (receiver's score; targets: no picture below its best peer,"
          f"{' mean lead >= +0.5 dB,' if mean_target is not None else ''}"
          " share >= 98% unless our best stream is smaller, never over)")
    print(f"{'budget':>6} {'mean lead':>9} {'worst picture':<28} {'below':>5} {'mean share':>10} {'min share':>9}"
          f" {'short':>5} {'over':>4} | {'default: mean':>13} {'worst':>7}  targets")
    for budget, mean, worst, below, mean_share, min_share, short, over, default_mean, default_worst in summary:
        met = below == 0 and (mean_target is None or mean >= mean_target) and not short and over == 0
        print(f"{budget:6d} {mean:+9.3f} {worst[0] + f' ({worst[1]:+.3f})':<28} {below:5d} {100 * mean_share:9.1f}%"
              f" {100 * min_share:8.1f}% {len(short):5d} {over:4d} | {default_mean:+13.3f} {default_worst:+7.3f}"
              f"  {'met' if met else 'MISSED'}{' (short: ' + ', '.join(short) + ')' if short else ''}")
    print("\nour best streams (bytes): " + ", ".join(f"{r['picture']} {r['best_bytes']}" for r in rows))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("budgets", nargs="*", type=int)
    parser.add_argument("--format", choices=FORMATS, default="pal", help="the still to make (default pal)")
    parser.add_argument("--jobs", type=int, default=2, help="pictures measured at once (default 2)")
    parser.add_argument("--cache", help="folder for the peers' sizes and scores between runs")
    args = parser.parse_args()
    budgets = args.budgets or {"pal": [16384, 32704, 65536], "new": [150000]}.get(args.format, [65536, 131072])
    build = os.environ.get("BUILD", os.path.join(ROOT, "build"))
    for tool in ("bootlume-encode", "bootlume-encode-raw", "bootlume-picture-to-yuv", "bootlume-cli"):
        if not os.access(os.path.join(build, "bin", tool), os.X_OK):
            sys.exit(f"build first: {os.path.join(build, 'bin', tool)} is missing")
    if os.environ.get("PICTURES"):
        pictures = os.environ["PICTURES"].split()
    else:
        corpus = subprocess.run([os.path.join(ROOT, "scripts", "fetch-corpus.sh"), "--quiet"], capture_output=True,
                                text=True, check=True).stdout.strip()
        pictures = sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
                          if not f.startswith(".") and not f.endswith(".bad"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(measure_picture, args.format, p, budgets, build, args.cache) for p in pictures]
        rows = []
        for picture, future in zip(pictures, futures):
            try:
                rows.append(future.result())
            except MeasureError as error:
                for pending in futures:
                    pending.cancel()
                sys.exit(f"cannot measure {picture}: {error}")
            print(f"measured {os.path.basename(picture)}", file=sys.stderr, flush=True)
    report(args.format, rows, budgets)


if __name__ == "__main__":
    main()
