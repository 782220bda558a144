#!/usr/bin/env python3
"""Extraction time of gobd-unzip next to bsdtar, 7zz and unzip over a corpus of real archives.

Every ZIP file found under the given folders (jars, JDK modules, wheels, office files and plain .zip; a file counts
when its last 64 KiB hold an end-of-directory record) is extracted once by each tool to see which ones every tool
reads; those are then extracted by every tool, one process per archive and a fresh output folder each time, in
rounds with the tools' order rotated. Per tool the table shows the median over rounds of the total time, and the
ratio of gobd-unzip's to the fastest peer's.

Without folders the corpus is what this machine has: /usr/share/java, the JDK modules under /usr/lib/jvm,
/usr/share/python-wheels and /usr/share; tests/realworld/compare.sh -w DIR leaves a larger one in DIR/root.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from peer_compare import commands

DEFAULT_ROOTS = ["/usr/share/java", "/usr/lib/jvm", "/usr/share/python-wheels", "/usr/share"]
END_RECORD = b"PK\x05\x06"


def is_zip(path):
    try:
        size = os.path.getsize(path)
        if size < 22 or not os.path.isfile(path) or os.path.islink(path):
            return False
        with open(path, "rb") as f:
            f.seek(max(0, size - 65536 - 22))
            return END_RECORD in f.read()
    except OSError:
        return False


def find_archives(roots):
    found = set()
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.lower().endswith((".zip", ".jar", ".jmod", ".whl", ".apk", ".odt", ".ods", ".otp", ".ott",
                                          ".ots", ".oxt", ".docx", ".xlsx", ".pptx", ".epub", ".war", ".ear")):
                    path = os.path.realpath(os.path.join(folder, name))
                    if is_zip(path):
                        found.add(path)
    return sorted(found)


def run(args):
    return subprocess.call(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def succeeded(tool, status):
    # unzip says 1 for warnings it reads past, such as bytes before the first entry of a JDK module.
    return status == 0 or (tool == "unzip" and status == 1)


def readable_by_all(archives, tools, ours, scratch):
    kept = []
    for archive in archives:
        good = True
        for tool in tools:
            out = os.path.join(scratch, "probe")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            if not succeeded(tool, run(commands(tool, archive, out, ours))):
                good = False
                break
        if good:
            kept.append(archive)
    shutil.rmtree(os.path.join(scratch, "probe"), ignore_errors=True)
    return kept


def timed_round(tool, archives, ours, scratch):
    out_root = os.path.join(scratch, "out-" + tool)
    shutil.rmtree(out_root, ignore_errors=True)
    os.makedirs(out_root)
    total = 0.0
    for i, archive in enumerate(archives):
        out = os.path.join(out_root, str(i))
        os.makedirs(out)
        start = time.perf_counter()
        run(commands(tool, archive, out, ours))
        total += time.perf_counter() - start
    shutil.rmtree(out_root, ignore_errors=True)
    return total


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", help="folders searched for archives (default: this machine's)")
    parser.add_argument("--gobd-unzip", default=os.path.join(here, "..", "build", "release", "gobd-unzip"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tools", default="gobd-unzip,bsdtar,7zz,unzip")
    args = parser.parse_args()

    ours = os.path.abspath(args.gobd_unzip)
    if not os.access(ours, os.X_OK):
        sys.exit("no gobd-unzip at %s (build it in Release first)" % ours)
    tools = [t.strip() for t in args.tools.split(",") if t.strip()]
    tools = [t for t in tools if t == "gobd-unzip" or shutil.which(t)]
    archives = find_archives(args.folders or DEFAULT_ROOTS)
    scratch = tempfile.mkdtemp(prefix="ze-corpus-compare-")
    try:
        kept = readable_by_all(archives, tools, ours, scratch)
        size = sum(os.path.getsize(a) for a in kept)
        print("%d archives found, %d read by every tool (%.1f MB)" % (len(archives), len(kept), size / 1e6),
              flush=True)
        totals = {t: [] for t in tools}
        for r in range(args.rounds):
            for tool in tools[r % len(tools):] + tools[:r % len(tools)]:
                totals[tool].append(timed_round(tool, kept, ours, scratch))
            print("round %d of %d done" % (r + 1, args.rounds), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    medians = {t: statistics.median(v) for t, v in totals.items()}
    peers = {t: m for t, m in medians.items() if t != "gobd-unzip"}
    print()
    print("| " + " | ".join(tools) + " | fastest peer | ratio |")
    print("|" + "---|" * (len(tools) + 2))
    best = min(peers, key=peers.get) if peers else None
    ratio = "%.2f" % (medians["gobd-unzip"] / peers[best]) if best and "gobd-unzip" in medians else "-"
    print("| " + " | ".join("%.2f s" % medians[t] for t in tools) + " | %s | %s |" % (best or "-", ratio))


if __name__ == "__main__":
    main()
