#!/usr/bin/env python3
"""Extraction speed and peak memory of gobd-unzip next to bsdtar, 7zz and unzip on six workloads.

The archives are made at start in a temporary folder (or kept in --workdir for later runs):
  W1  one 256 MiB text entry, deflated
  W2  the same text, deflated and AES-256 (7zz -mem=AES256)
  W3  the same text, deflated and traditionally encrypted (zip -P)
  W4  5,000 entries of 1-16 KiB text, deflated, AES-256
  W5  70,000 entries of 0-1 KiB in 70 folders, stored or deflated, zip64 end record
  W6  one 256 MiB incompressible entry, stored
Every round runs every tool once per workload, in a rotating order (interleaved, so that a noisy machine
treats all tools alike), each into a fresh output folder. Printed per workload: the median seconds of each tool,
our median over the fastest peer's, and each tool's peak resident memory (the largest of its rounds).

  bench/peer_compare.py [--gobd-unzip PATH] [--workloads W1,W4] [--rounds 5] [--workdir DIR] [--mib 256]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

PASSWORD = "bench-password"
ALL_WORKLOADS = ["W1", "W2", "W3", "W4", "W5", "W6"]
ENCRYPTED = {"W2", "W3", "W4"}
AES = {"W2", "W4"}


def text_blocks(count=16, size=1 << 20, seed=1):
    """Blocks of till-roll text (one sale per line), each about size bytes."""
    rng = random.Random(seed)
    items = [("Kaffee", "2,80"), ("Brot", "3,10"), ("Milch", "1,19"), ("Apfelsaft", "2,49"), ("Brezel", "0,90"),
             ("Kuchen", "3,50"), ("Wasser", "1,50"), ("Tee", "2,20"), ("Butter", "2,29"), ("Kaese", "4,99"),
             ("Wurst", "3,79"), ("Semmel", "0,45"), ("Croissant", "1,30"), ("Espresso", "2,10"), ("Bier", "3,90"),
             ("Wein", "5,50")]
    receipt = 100000
    blocks = []
    for _ in range(count):
        lines = []
        length = 0
        while length < size:
            receipt += rng.randint(0, 1)
            name, price = rng.choice(items)
            line = "2026-%02d-%02d;%02d:%02d;Kasse %d;Bon %d;%s;%d;%s;%s\n" % (
                rng.randint(1, 12), rng.randint(1, 28), rng.randint(6, 22), rng.randint(0, 59), rng.randint(1, 4),
                receipt, name, rng.randint(1, 6), price, rng.choice(["19%", "7%"]))
            lines.append(line)
            length += len(line)
        blocks.append("".join(lines).encode()[:size])
    return blocks


def run_quiet(args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_workloads(workdir, wanted, mib):
    """Creates the archives of the wanted workloads in workdir unless they are there; returns their paths."""
    src = os.path.join(workdir, "src")
    os.makedirs(src, exist_ok=True)
    archives = {w: os.path.join(workdir, w + ".zip") for w in wanted}
    missing = [w for w in wanted if not os.path.exists(archives[w])]
    if not missing:
        return archives
    print("making archives:", ", ".join(missing), flush=True)
    blocks = text_blocks()
    rng = random.Random(2)
    text = os.path.join(src, "umsaetze.txt")
    if any(w in missing for w in ("W1", "W2", "W3")) and not os.path.exists(text):
        with open(text, "wb") as f:
            for _ in range(mib):
                f.write(blocks[rng.randrange(len(blocks))])
    for w in missing:
        target = archives[w]
        tmp = target + ".part"
        if os.path.exists(tmp):
            os.remove(tmp)
        if w == "W1":
            run_quiet(["zip", "-q", "-6", tmp, "umsaetze.txt"], cwd=src)
        elif w == "W2":
            run_quiet(["7zz", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD, tmp, "umsaetze.txt"], cwd=src)
        elif w == "W3":
            run_quiet(["zip", "-q", "-6", "-P", PASSWORD, tmp, "umsaetze.txt"], cwd=src)
        elif w == "W4":
            folder = os.path.join(src, "w4")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for i in range(5000):
                size = rng.randint(1024, 16384)
                block = blocks[rng.randrange(len(blocks))]
                start = rng.randrange(len(block) - size)
                with open(os.path.join(folder, "beleg%05d.csv" % i), "wb") as f:
                    f.write(block[start:start + size])
            run_quiet(["7zz", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD, os.path.abspath(tmp), "."], cwd=folder)
            shutil.rmtree(folder)
        elif w == "W5":
            # Written directly: 70,000 entries need the zip64 end record. Short or empty entries are stored.
            with zipfile.ZipFile(tmp, "w", allowZip64=True) as z:
                for d in range(70):
                    z.writestr(zipfile.ZipInfo("tag%02d/" % d), b"")
                    for i in range(1000):
                        size = rng.randint(0, 1024)
                        block = blocks[rng.randrange(len(blocks))]
                        start = rng.randrange(len(block) - size)
                        method = zipfile.ZIP_STORED if size < 64 else zipfile.ZIP_DEFLATED
                        z.writestr("tag%02d/bon%04d.txt" % (d, i), block[start:start + size], compress_type=method)
        elif w == "W6":
            with open(os.path.join(src, "noise.bin"), "wb") as f:
                for _ in range(mib):
                    f.write(os.urandom(1 << 20))
            run_quiet(["zip", "-q", "-0", tmp, "noise.bin"], cwd=src)
            os.remove(os.path.join(src, "noise.bin"))
        os.rename(tmp, target)
        print("  %s: %.1f MB" % (w, os.path.getsize(target) / 1e6), flush=True)
    return archives


def commands(tool, archive, out, ours):
    """The command line that extracts archive into out with the tool, or None when it cannot read it."""
    if tool == "gobd-unzip":
        return [ours, "extract", archive, "-d", out, "-p", PASSWORD, "--non-interactive", "--overwrite", "always"]
    if tool == "bsdtar":
        return ["bsdtar", "-x", "-f", archive, "-C", out, "--passphrase", PASSWORD]
    if tool == "7zz":
        return ["7zz", "x", "-y", "-bd", "-p" + PASSWORD, "-o" + out, archive]
    if tool == "unzip":
        return ["unzip", "-q", "-o", "-P", PASSWORD, archive, "-d", out]
    raise ValueError(tool)


def tree_bytes(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
    return total


def timed(args, scratch):
    """Runs args; returns (seconds, peak RSS in KiB, exit status). GNU time reports the peak: the rusage of a
    child of this process would include the memory of the forked interpreter."""
    report = os.path.join(scratch, "rss")
    start = time.perf_counter()
    rc = subprocess.call(["/usr/bin/time", "-q", "-f", "%M", "-o", report] + args, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(report) as f:
        rss = int(f.read().split()[-1])
    return seconds, rss, rc


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gobd-unzip", default=os.path.join(here, "..", "build", "release", "gobd-unzip"))
    parser.add_argument("--workloads", default=",".join(ALL_WORKLOADS))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tools", default="gobd-unzip,bsdtar,7zz,unzip")
    parser.add_argument("--workdir", help="keep the archives here and reuse them in later runs")
    parser.add_argument("--mib", type=int, default=256, help="size of the large entries of W1-W3 and W6")
    args = parser.parse_args()

    ours = os.path.abspath(args.gobd_unzip)
    if not os.access(ours, os.X_OK):
        sys.exit("no gobd-unzip at %s (build it in Release first)" % ours)
    wanted = [w.strip().upper() for w in args.workloads.split(",") if w.strip()]
    tools = [t.strip() for t in args.tools.split(",") if t.strip()]
    workdir = args.workdir or tempfile.mkdtemp(prefix="ze-peer-compare-")
    os.makedirs(workdir, exist_ok=True)
    try:
        archives = make_workloads(workdir, wanted, args.mib)
        results = {w: {t: [] for t in tools} for w in wanted}
        peaks = {w: {t: 0 for t in tools} for w in wanted}
        failed = {w: set() for w in wanted}
        expected = {}
        out_root = os.path.join(workdir, "out")
        for r in range(args.rounds):
            for wi, w in enumerate(wanted):
                order = tools[(r + wi) % len(tools):] + tools[:(r + wi) % len(tools)]
                for tool in order:
                    if tool in failed[w] or (tool == "unzip" and w in AES):
                        continue
                    out = os.path.join(out_root, "%s-%s-%d" % (w, tool, r))
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    seconds, rss, rc = timed(commands(tool, archives[w], out, ours), workdir)
                    size = tree_bytes(out) if r == 0 else None
                    if rc == 0 and size is not None:
                        expected.setdefault(w, size)
                        if size != expected[w]:
                            rc = -1
                    if rc != 0:
                        failed[w].add(tool)
                        print("  %s %s failed (status %d)" % (w, tool, rc), flush=True)
                    else:
                        results[w][tool].append(seconds)
                        peaks[w][tool] = max(peaks[w][tool], rss)
                    shutil.rmtree(out, ignore_errors=True)
            print("round %d of %d done" % (r + 1, args.rounds), flush=True)
        print_table(wanted, tools, results, peaks, args.rounds)
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def print_table(wanted, tools, results, peaks, rounds):
    print()
    print("median seconds (peak RSS MiB) over %d rounds; ratio = gobd-unzip / fastest peer" % rounds)
    print()
    print("| workload | " + " | ".join(tools) + " | fastest peer | ratio |")
    print("|---|" + "---|" * (len(tools) + 2))
    for w in wanted:
        cells = []
        medians = {}
        for t in tools:
            if results[w][t]:
                medians[t] = statistics.median(results[w][t])
                cells.append("%.3f (%.1f)" % (medians[t], peaks[w][t] / 1024))
            else:
                cells.append("-")
        peers = {t: m for t, m in medians.items() if t != "gobd-unzip"}
        if peers and "gobd-unzip" in medians:
            best = min(peers, key=peers.get)
            ratio = "%.2f" % (medians["gobd-unzip"] / peers[best])
        else:
            best, ratio = "-", "-"
        print("| %s | %s | %s | %s |" % (w, " | ".join(cells), best, ratio))


if __name__ == "__main__":
    main()
