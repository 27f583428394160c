#!/usr/bin/env python3
"""Splits a benchmark's profile by area of the client: the self time of every sampled function,
grouped by its namespace (and a few names that cross namespaces, such as particles).

    perf record -g -D <ms before the timed frames> -o busy.data ./busy_frame_bench
    bench/support/perf_split.py busy.data

Only the busiest thread's samples count (the client's frame runs on the benchmark's main thread;
the peers and the loaders have threads of their own).

Prints each area's share of the samples, largest first, then the largest functions of each area.
"""

import argparse
import collections
import re
import subprocess
import sys

# First match wins: a function goes to the area of the first pattern its name matches.
AREAS = [
    ("peer (the benchmark's server, not the client)", r"^Peers::|InstanceServer|InstanceWriter"),
    ("particles", r"Particle"),
    ("skills", r"^(Skills|Actions)::"),
    ("animation", r"^Animation::|^Game::Components::(Animated|Render)::"),
    ("terrain streaming", r"^Terrain::"),
    ("UI", r"^(UI|States)::|^Platform::TextFont"),
    ("scene submission", r"^(Renderer|Platform|Materials)::"),
    ("session and objects", r"^(Network|Sessions|Game|Client|Items|Stats|Data|World)::"),
    ("resources and files", r"^(Resource|File)::"),
    ("utility", r"^Utility::"),
    ("allocator", r"malloc|free|operator new|operator delete|_int_|cfree"),
    ("C++ and C libraries", r"^(std::|__|mem|str|wcs|pthread|_IO|__gnu)"),
    ("waiting and the kernel", r"nanosleep|^[a-z_]+$|^0x"),
]


def area_of(symbol):
    for name, pattern in AREAS:
        if re.search(pattern, symbol):
            return name
    return "other"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data")
    parser.add_argument("--top", type=int, default=5)
    args = parser.parse_args()
    report = ["perf", "report", "-i", args.data, "--no-children", "--stdio", "-q", "-g", "none", "--percent-limit", "0"]
    threads = subprocess.run(report + ["--sort", "pid"], check=True, capture_output=True, text=True).stdout
    busiest = re.search(r"\s*[\d.]+%\s+(\d+):", threads).group(1)
    out = subprocess.run(report + ["--sort", "symbol", "--tid", busiest], check=True, capture_output=True, text=True).stdout
    shares = collections.Counter()
    functions = collections.defaultdict(list)
    for line in out.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+\[[.k]\]\s+(.*?)(\s{2,}.*)?$", line)
        if not m:
            continue
        share, symbol = float(m.group(1)), m.group(2).strip()
        area = area_of(symbol)
        shares[area] += share
        functions[area].append((share, symbol))
    total = sum(shares.values()) or 1.0
    for area, share in shares.most_common():
        print(f"{100.0 * share / total:6.1f} %  {area}")
        for f_share, symbol in sorted(functions[area], reverse=True)[: args.top]:
            print(f"           {100.0 * f_share / total:5.1f} %  {symbol[:110]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
