#!/usr/bin/env bash
# Whole-scan comparison of veltrosa-cli against other duplicate finders on one tree.
#
#   bench/compare_finders.sh [--runs N] [--cold] [--tools "veltrosa jdupes ..."] [--cli PATH] TREE
#
# TREE is a folder made by bench/gen_tree.py (its expected groups are in TREE.groups). Every
# tool scans the same tree for byte-identical files (zero-byte files left out, hidden files
# included), runs alternate (one run of each tool per round), and each tool's groups are checked
# against the expected ones. Prints, per tool, the median wall time, CPU time (user + system) and
# peak RSS, and our ratios to the fastest peer. --cold drops the tree's file data from the page
# cache before every run (posix_fadvise, no root needed; directory metadata stays cached).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs=5
cold=0
tools="veltrosa fdupes jdupes rdfind rmlint duff"
cli="${VELTROSA_CLI:-$here/../build-release/src/cli/veltrosa-cli}"

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --cold) cold=1; shift ;;
    --tools) tools="${2:?--tools needs a list}"; shift 2 ;;
    --cli) cli="${2:?--cli needs a path}"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "compare_finders.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 1 ]] || { echo "compare_finders.sh: give exactly one TREE (try --help)" >&2; exit 2; }
tree="$(cd "$1" && pwd)"
[[ -e "$cli" ]] && cli="$(realpath "$cli")"
[[ -f "$tree.groups" ]] || { echo "compare_finders.sh: $tree.groups is missing (make the tree with bench/gen_tree.py)" >&2; exit 1; }
if [[ " $tools " == *" veltrosa "* && ! -x "$cli" ]]; then
  echo "compare_finders.sh: veltrosa-cli not found at '$cli' (build it or pass --cli PATH)" >&2; exit 1
fi
for t in $tools; do
  [[ "$t" == veltrosa ]] || command -v "$t" >/dev/null || { echo "compare_finders.sh: '$t' is not installed" >&2; exit 1; }
done

exec python3 - "$tree" "$runs" "$cold" "$cli" "$here/gen_tree.py" $tools <<'PY'
import os, re, statistics, subprocess, sys, tempfile, time

tree, runs, cold, cli, gen = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5]
tools = sys.argv[6:]
work = tempfile.mkdtemp(prefix="compare_finders.")
root = os.fsencode(tree)

def cmd(tool, out):
    return {
        "veltrosa": [cli, "scan", "--method", "binary", "--no-cache", "--export", out + ".xml", tree],
        "fdupes": ["fdupes", "-r", "-n", "-q", tree],
        "jdupes": ["jdupes", "-r", "-q", tree],
        "rdfind": ["rdfind", "-ignoreempty", "true", "-outputname", out, tree],
        "rmlint": ["rmlint", "-T", "df", "--hidden", "-o", "fdupes:" + out, tree],
        "duff": ["duff", "-r", "-a", "-z", "-q", tree],
    }[tool]

def rel(path):
    return os.path.relpath(path, root)

def blank_line_groups(data):
    groups, cur = [], []
    for line in data.split(b"\n"):
        if line:
            cur.append(rel(line))
        elif cur:
            groups.append(cur); cur = []
    if cur:
        groups.append(cur)
    return groups

def parse_duff(data):
    groups, cur = [], None
    for line in data.split(b"\n"):
        if not line:
            continue
        if re.match(rb"^\d+ files in cluster \d+ ", line):
            cur = []; groups.append(cur)
        else:
            cur.append(rel(line))
    return groups

def parse_rdfind(data):
    # "duptype id depth size device inode priority name": a first occurrence and its
    # duplicates share the id (the duplicates carry it negated).
    by_id = {}
    for line in data.split(b"\n"):
        if not line or line.startswith(b"#"):
            continue
        f = line.split(b" ", 7)
        by_id.setdefault(abs(int(f[1])), []).append(rel(f[7]))
    return list(by_id.values())

XML_ENT = {b"amp": b"&", b"lt": b"<", b"gt": b">", b"quot": b'"', b"apos": b"'"}

def _char(code):
    # U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF of a name that is not valid UTF-8.
    if 0xDC80 <= code <= 0xDCFF:
        return bytes([code - 0xDC00])
    return chr(code).encode("utf-8")

def _unent(m):
    e = m.group(1)
    if e.startswith(b"#x"):
        return _char(int(e[2:], 16))
    if e.startswith(b"#"):
        return _char(int(e[1:]))
    return XML_ENT[e]

def _unsurrogate(m):
    return bytes([0x80 + ((m.group(0)[1] - 0xB2) << 6) + (m.group(0)[2] - 0x80)])

def parse_veltrosa_xml(data):
    groups, cur = [], None
    for line in data.split(b"\r\n"):
        s = line.strip(b"\t")
        if s.startswith(b"<G "):
            cur = []; groups.append(cur)
        elif s.startswith(b"<File "):
            m = re.match(rb'<File FileName="([^"]*)"', s)
            name = re.sub(rb"\xed[\xb2\xb3][\x80-\xbf]", _unsurrogate, m.group(1))
            name = re.sub(rb"&(#x[0-9a-fA-F]+|#\d+|\w+);", _unent, name)
            cur.append(rel(name))
    return [g for g in groups if g]

def load_groups(tool, out, stdout):
    if tool == "veltrosa":
        with open(out + ".xml", "rb") as f:
            return parse_veltrosa_xml(f.read())
    if tool == "rdfind":
        with open(out, "rb") as f:
            return parse_rdfind(f.read())
    if tool == "rmlint":
        with open(out, "rb") as f:
            return blank_line_groups(f.read())
    if tool == "duff":
        return parse_duff(stdout)
    return blank_line_groups(stdout)

def norm(path):
    # The XML export writes bytes that are not UTF-8 as U+FFFD: compare every tool's names so.
    return path.decode("utf-8", "replace").encode("utf-8")

def canon(groups):
    return {frozenset(norm(p) for p in g) for g in groups if len(g) > 1}

with open(tree + ".groups", "rb") as f:
    expected = canon(g.split(b"\n") for g in f.read().split(b"\n\n") if g.strip(b"\n"))

def run(tool, out):
    if cold:
        subprocess.run([sys.executable, gen, "--evict", tree], check=True, stdout=subprocess.DEVNULL)
    # GNU time measures CPU and peak RSS: a child forked from this (large) Python process would
    # report Python's own resident size as its peak.
    with open(out + ".stdout", "wb") as so:
        t0 = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", out + ".time"] + cmd(tool, out),
                           stdout=so, stderr=subprocess.DEVNULL, cwd=work)
        wall = time.perf_counter() - t0
    code = p.returncode
    if code != 0:
        raise SystemExit("compare_finders: %s exited with %d: %s" % (tool, code, " ".join(cmd(tool, out))))
    with open(out + ".time") as f:
        user, system, rss_kib = f.read().split()[-3:]
    cpu, rss = float(user) + float(system), int(rss_kib) / 1024.0
    with open(out + ".stdout", "rb") as f:
        stdout = f.read()
    return wall, cpu, rss, stdout

results = {t: [] for t in tools}
verdict = {}
for r in range(runs):
    for tool in tools:
        out = os.path.join(work, "%s.%d" % (tool, r))
        wall, cpu, rss, stdout = run(tool, out)
        results[tool].append((wall, cpu, rss))
        if r == 0:
            got = canon(load_groups(tool, out, stdout))
            missing, extra = len(expected - got), len(got - expected)
            verdict[tool] = "same" if not missing and not extra else "DIFFERENT (%d missing, %d extra)" % (missing, extra)
        for leftover in (out, out + ".xml", out + ".stdout", out + ".time"):
            if os.path.exists(leftover):
                os.remove(leftover)
        print("round %d/%d %-8s %7.2f s" % (r + 1, runs, tool, wall), file=sys.stderr)

med = {t: tuple(statistics.median(x[i] for x in results[t]) for i in range(3)) for t in tools}
peers = [t for t in tools if t != "veltrosa"]
print("tree: %s (%d expected groups), %d runs each, %s cache" % (tree, len(expected), runs, "cold" if cold else "warm"))
print()
print("| tool | wall s (median) | CPU s | peak RSS MiB | groups |")
print("|---|---:|---:|---:|---|")
for t in tools:
    w, c, m = med[t]
    print("| %s | %.2f | %.2f | %.1f | %s |" % (t, w, c, m, verdict[t]))
if "veltrosa" in med and peers:
    fastest = min(peers, key=lambda t: med[t][0])
    leanest = min(peers, key=lambda t: med[t][2])
    w, c, m = med["veltrosa"]
    print()
    print("veltrosa / fastest peer (%s): wall %.2f, CPU %.2f; peak RSS / leanest peer (%s): %.2f"
          % (fastest, w / med[fastest][0], c / med[fastest][1], leanest, m / med[leanest][2]))
    if "jdupes" in med:
        print("veltrosa peak RSS / jdupes: %.2f" % (m / med["jdupes"][2]))
os.rmdir(work) if not os.listdir(work) else None
PY
