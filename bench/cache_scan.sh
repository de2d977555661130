#!/usr/bin/env bash
# Whole binary scans with the fingerprint cache, against a bare walk of the tree and jdupes.
#
#   bench/cache_scan.sh [--runs N] [--cold] [--cli PATH] TREE
#
# Times (median of N runs, wall clock), all on the same TREE (made by bench/gen_tree.py):
#   walk           find TREE -printf '%s\n' > /dev/null
#   jdupes         jdupes -r -q TREE
#   first bare     veltrosa-cli scan --method binary --no-cache
#   first cached   the same with an empty cache (--cache FILE, removed before every run)
#   second cached  the same with the cache the run before filled
# With --cold (root only: echo 3 > /proc/sys/vm/drop_caches before each run) also the walk, the
# second cached scan and jdupes with nothing in the page cache. Prints the ratios the issue asks
# for, the cache's size, the machine's load, and checks that every veltrosa run found the same
# groups.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs=3
cold=0
cli="${VELTROSA_CLI:-$here/../build-release/src/cli/veltrosa-cli}"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --cold) cold=1; shift ;;
    --cli) cli="${2:?--cli needs a path}"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "cache_scan.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 1 ]] || { echo "cache_scan.sh: give exactly one TREE (try --help)" >&2; exit 2; }
[[ -x "$cli" ]] || { echo "cache_scan.sh: veltrosa-cli not found at '$cli' (build it or pass --cli PATH)" >&2; exit 1; }
command -v jdupes >/dev/null || { echo "cache_scan.sh: jdupes is not installed" >&2; exit 1; }
if [[ $cold == 1 && $(id -u) != 0 ]]; then echo "cache_scan.sh: --cold needs root (drop_caches)" >&2; exit 1; fi

exec python3 - "$(cd "$1" && pwd)" "$runs" "$cold" "$(realpath "$cli")" <<'PY'
import os, re, resource, statistics, subprocess, sys, tempfile, time

tree, runs, cold, cli = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
work = tempfile.mkdtemp(prefix="cache_scan.")
cache = os.path.join(work, "fingerprints.sqlite")

def drop_pages():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")

def remove_cache():
    for tail in ("", "-wal", "-shm"):
        try: os.remove(cache + tail)
        except FileNotFoundError: pass

summaries = set()
def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
def run(argv, shell=False, check_summary=False):
    c0 = children_cpu()
    start = time.perf_counter()
    p = subprocess.run(argv, shell=shell, stdout=subprocess.DEVNULL if not check_summary else subprocess.PIPE,
                       stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    spent = children_cpu() - c0
    if p.returncode != 0:
        sys.exit(f"cache_scan.sh: {argv} failed: {p.stderr.decode(errors='replace')}")
    if check_summary:
        line = p.stdout.decode(errors="replace").strip().splitlines()[-1]
        summaries.add(re.sub(r", [0-9.]+ s$", "", line))
        if b"fingerprint cache" in p.stderr:
            sys.exit("cache_scan.sh: the cache was not used: " + p.stderr.decode(errors="replace"))
    return took, spent

scan = [cli, "scan", "--method", "binary"]
walk = f"find '{tree}' -printf '%s\\n' > /dev/null"
cases = {
    "walk": lambda: run(walk, shell=True),
    "jdupes": lambda: run(["jdupes", "-r", "-q", tree]),
    "first bare": lambda: run(scan + ["--no-cache", tree], check_summary=True),
    "first cached": lambda: (remove_cache(), run(scan + ["--cache", cache, tree], check_summary=True))[1],
    "second cached": lambda: run(scan + ["--cache", cache, tree], check_summary=True),
}
times = {k: [] for k in cases}
cpus = {k: [] for k in cases}
run(walk, shell=True)  # warm the page cache
for _ in range(runs):
    for name, f in cases.items():
        wall, spent = f()
        times[name].append(wall)
        cpus[name].append(spent)
cold_times = {}
if cold:
    for name in ("walk", "second cached", "jdupes"):
        cold_times[name] = []
        for _ in range(runs):
            drop_pages()
            cold_times[name].append(cases[name]()[0])
med = {k: statistics.median(v) for k, v in times.items()}
mcpu = {k: statistics.median(v) for k, v in cpus.items()}
files = int(subprocess.run(f"find '{tree}' -type f | wc -l", shell=True, capture_output=True).stdout)
size = sum(os.path.getsize(cache + t) for t in ("", "-wal") if os.path.exists(cache + t))
print(f"tree: {tree} ({files} files), {runs} runs each, medians (wall clock; CPU = user + system)")
for k, v in med.items():
    print(f"  {k:14s} {v:8.3f} s  CPU {mcpu[k]:7.3f} s   runs: {' '.join(f'{x:.3f}' for x in times[k])}")
for k, v in cold_times.items():
    print(f"  {k + ' cold':19s} {statistics.median(v):8.3f} s   runs: {' '.join(f'{x:.3f}' for x in v)}")
for label, a, b in (("second cached / walk", "second cached", "walk"),
                    ("second cached / jdupes", "second cached", "jdupes"),
                    ("first cached / first bare", "first cached", "first bare")):
    print(f"{label + ':':28s} wall {med[a] / med[b]:.3f}, CPU {mcpu[a] / mcpu[b]:.3f}")
if cold_times:
    c = {k: statistics.median(v) for k, v in cold_times.items()}
    print(f"cold second cached / cold jdupes: {c['second cached'] / c['jdupes']:.3f}")
print(f"cache file: {size / 1048576:.1f} MiB")
print(f"same groups in every veltrosa run: {'yes' if len(summaries) == 1 else 'NO ' + repr(summaries)}")
print("load: " + open("/proc/loadavg").read().strip())
remove_cache()
os.rmdir(work)
PY
