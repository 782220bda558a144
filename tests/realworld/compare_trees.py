#!/usr/bin/env python3
"""Extracts every ZIP file below a folder with gobd-unzip and the peer tools and compares the trees.

Called by compare.sh. For each archive (found by extension or by a ZIP signature at its start; copies with equal
bytes are taken once) every tool extracts into a folder of its own; the trees are compared path by path: kind
(file, folder, link), file bytes, file modification time (whole seconds), permission bits and link targets. Folder
times are not compared. An archive is reported when gobd-unzip's tree differs from a peer's.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
from collections import Counter

ZIP_EXTENSIONS = {
    ".zip", ".jar", ".jmod", ".whl", ".egg", ".war", ".ear", ".aar", ".apk", ".epub", ".xpi", ".oxt",
    ".ott", ".ots", ".otp", ".otg", ".odt", ".ods", ".odp", ".odg", ".docx", ".xlsx", ".pptx", ".kmz", ".sym",
}
SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06", b"PK\x07\x08", b"JM\x01\x00")
TIMEOUT = 300
PEERS = ("7zz", "unzip", "bsdtar")


def commands(tool, archive, dest, gobd_unzip):
    if tool == "gobd-unzip":
        return [gobd_unzip, "extract", archive, "-d", dest, "--non-interactive", "--overwrite", "always"]
    if tool == "7zz":
        return ["7zz", "x", "-y", "-bso0", "-bsp0", "-pnone", "-o" + dest, archive]
    if tool == "unzip":
        return ["unzip", "-q", "-o", "-P", "none", archive, "-d", dest]
    return ["bsdtar", "-x", "-f", archive, "-C", dest]


def find_archives(top):
    seen = {}
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    head = f.read(4)
            except OSError:
                continue
            if os.path.splitext(name)[1].lower() not in ZIP_EXTENSIONS and not head.startswith(SIGNATURES):
                continue
            digest = hashlib.sha1(open(path, "rb").read()).hexdigest()
            seen.setdefault(digest, path)
    return sorted(seen.values())


def manifest(top):
    """Path -> (kind, bytes digest, mtime, mode, link target) for everything below top."""
    result = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top)
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                result[rel] = ("link", None, None, None, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                result[rel] = ("folder", None, None, mode, None)
            else:
                digest = hashlib.sha1()
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        digest.update(block)
                result[rel] = ("file", digest.hexdigest(), int(st.st_mtime), mode, None)
    return result


FIELDS = ("kind", "bytes", "time", "mode", "link")


def differences(ours, theirs):
    """Counter of difference kinds and a few examples, gobd-unzip's tree against a peer's."""
    counts = Counter()
    examples = []
    for path in sorted(set(ours) | set(theirs)):
        if path not in theirs:
            what = "only ours"
        elif path not in ours:
            what = "only theirs"
        else:
            a, b = ours[path], theirs[path]
            if a[0] != b[0]:
                what = "kind"
            else:
                fields = [describe_field(i, a[i], b[i]) for i in range(1, 5) if a[i] != b[i]]
                if not fields:
                    continue
                what = "+".join(fields)
        counts[what] += 1
        if len(examples) < 4:
            detail = ""
            if what not in ("only ours", "only theirs"):
                detail = " ours=%s theirs=%s" % (describe(ours[path]), describe(theirs[path]))
            examples.append("%s: %s%s" % (what, path, detail))
    return counts, examples


def describe_field(index, ours, theirs):
    """A field that differs; times with the peer's offset from ours, modes with both values."""
    if FIELDS[index] == "time" and ours is not None and theirs is not None:
        return "time %+ds" % (theirs - ours)
    if FIELDS[index] == "mode" and ours is not None and theirs is not None:
        return "mode %o/%o" % (ours, theirs)
    return FIELDS[index]


def describe(entry):
    kind, digest, mtime, mode, link = entry
    parts = [kind]
    if digest:
        parts.append(digest[:8])
    if mtime is not None:
        parts.append(str(mtime))
    if mode is not None:
        parts.append(oct(mode))
    if link is not None:
        parts.append("->" + link)
    return ",".join(parts)


def run_tool(tool, archive, dest, gobd_unzip):
    os.makedirs(dest)
    try:
        done = subprocess.run(commands(tool, archive, dest, gobd_unzip), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return done.returncode, done.stderr.decode("utf-8", "replace").strip().splitlines()[:3]
    except subprocess.TimeoutExpired:
        return "timeout", []


def compare_archive(index, archive, args):
    out = os.path.join(args.work, "out", str(index))
    shutil.rmtree(out, ignore_errors=True)
    status, trees, messages = {}, {}, {}
    for tool in ("gobd-unzip",) + PEERS:
        dest = os.path.join(out, tool)
        status[tool], messages[tool] = run_tool(tool, archive, dest, args.gobd_unzip)
        trees[tool] = manifest(dest)
    shutil.rmtree(out, ignore_errors=True)
    per_peer = {peer: differences(trees["gobd-unzip"], trees[peer]) for peer in PEERS}
    return archive, status, messages, per_peer, {tool: len(tree) for tool, tree in trees.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gobd-unzip", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("top")
    args = parser.parse_args()
    os.umask(0o022)
    os.environ["TZ"] = "Europe/Berlin"

    archives = find_archives(args.top)
    print("%d archives below %s" % (len(archives), args.top), file=sys.stderr)
    shutil.rmtree(os.path.join(args.work, "out"), ignore_errors=True)

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(compare_archive, i, a, args) for i, a in enumerate(archives)]
        for n, future in enumerate(futures, 1):
            results.append(future.result())
            if n % 25 == 0:
                print("%d/%d" % (n, len(archives)), file=sys.stderr)

    totals = Counter()
    kinds = Counter()
    report, rows = [], []
    for archive, status, messages, per_peer, sizes in results:
        rel = os.path.relpath(archive, args.top)
        differing = [peer for peer in PEERS if per_peer[peer][0]]
        if not differing:
            verdict = "same as every peer"
        elif len(differing) == len(PEERS):
            verdict = "differs from every peer"
        else:
            verdict = "differs from " + ", ".join(differing)
        totals[verdict if len(differing) in (0, len(PEERS)) else "differs from some peers"] += 1
        for peer in differing:
            for what in per_peer[peer][0]:
                kinds[(peer, what)] += 1
        rows.append("\t".join([rel, verdict] + ["%s=%s" % (t, status[t]) for t in status]))
        if differing:
            report.append("== %s\n   %s; exit %s" % (rel, verdict, " ".join("%s=%s" % (t, s) for t, s in status.items())))
            report.append("   entries: " + " ".join("%s=%d" % item for item in sizes.items()))
            for tool, lines in messages.items():
                for line in lines[:2]:
                    report.append("   %s says: %s" % (tool, line[:160]))
            for peer in differing:
                counts, examples = per_peer[peer]
                report.append("   vs %s: %s" % (peer, ", ".join("%s %d" % item for item in sorted(counts.items()))))
                for example in examples:
                    report.append("      " + example[:200])

    summary = ["%d archives compared" % len(results)]
    summary += ["  %-28s %d" % (verdict, count) for verdict, count in sorted(totals.items())]
    summary.append("archives with each kind of difference, by peer:")
    summary += ["  %-8s %-28s %d" % (peer, what, count) for (peer, what), count in sorted(kinds.items())]
    # Names from archives need not be UTF-8: they are written back as the bytes they were.
    with open(os.path.join(args.work, "report.txt"), "w", errors="surrogateescape") as f:
        f.write("\n".join(summary + [""] + report) + "\n")
    with open(os.path.join(args.work, "results.tsv"), "w", errors="surrogateescape") as f:
        f.write("\n".join(rows) + "\n")
    # Everything, for closer looks: per archive the exit codes, messages and per peer the differences.
    details = [{"archive": os.path.relpath(archive, args.top), "status": status, "messages": messages,
                "entries": sizes, "peers": {peer: {"counts": dict(per_peer[peer][0]), "examples": per_peer[peer][1]}
                                            for peer in PEERS}}
               for archive, status, messages, per_peer, sizes in results]
    with open(os.path.join(args.work, "results.json"), "w", errors="surrogateescape") as f:
        json.dump(details, f, indent=1)
    print("\n".join(summary))
    print("report: %s" % os.path.join(args.work, "report.txt"))


if __name__ == "__main__":
    main()
