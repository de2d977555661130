#!/usr/bin/env python3
"""Deterministic test-tree generator for whole-scan benchmarks.

Builds a tree of nested folders holding files with log-normal sizes, of which about a fifth are
exact copies in groups of 2 to 10, plus same-size traps (files that differ from another file of
the same size only in the first byte, the last byte, or one byte after the first MiB),
zero-byte files, and non-ASCII and awkward names (blanks, commas, quotes, glob characters,
leading dashes, very long names, bytes that are not valid UTF-8).

The same arguments always give the same tree, byte for byte: every choice comes from one seeded
Mersenne Twister and file contents are slices of one seeded random pool.

Beside the tree it writes TREE.groups (outside the tree): the expected duplicate groups, one
path a line (relative to the tree, bytes as on disk), groups separated by an empty line,
zero-byte files left out. bench/compare_finders.sh checks every finder against it.

  gen_tree.py --files 50000 --total-gib 2 /work/bench-trees/t50k
  gen_tree.py --evict /work/bench-trees/t50k      # drop the tree's file data from the page cache
"""
import argparse
import math
import os
import random
import sys

POOL_BYTES = 64 << 20
MIB = 1 << 20

# Name styles: (weight, function(rng, serial) -> bytes). Serial numbers keep names unique in a folder.
def _plain(rng, n):
    stem = rng.choice([b"IMG_", b"DSC", b"report", b"notes", b"backup", b"data", b"track", b"scan"])
    ext = rng.choice([b".jpg", b".png", b".txt", b".pdf", b".mp3", b".bin", b".docx", b".tar.gz", b""])
    return b"%s%05d%s" % (stem, n, ext)

def _copy_style(rng, n):
    return rng.choice([b"report%d - Copy.txt", b"photo%d - Copy (2).jpg", b"Holiday Copy %d.jpg",
                       b"document (%d).pdf"]) % n

def _non_ascii(rng, n):
    stem = rng.choice(["résumé", "Übersicht", "データ", "фото", "ελληνικά", "emoji 🎉", "naïve café",
                       "日本語のファイル名", "Ä Ö Ü ß"])
    ext = rng.choice([".txt", ".jpg", ".odt", ""])
    return ("%s_%d%s" % (stem, n, ext)).encode("utf-8")

def _awkward(rng, n):
    pick = rng.randrange(12)
    if pick == 0:
        return b"-n %d" % n                            # looks like an option
    if pick == 1:
        return b"a,b;c %d.csv" % n                      # CSV and target-list separators
    if pick == 2:
        return b'quote"s %d.txt' % n
    if pick == 3:
        return b"back\\slash %d" % n
    if pick == 4:
        return b"star*?[x] %d" % n                      # glob characters
    if pick == 5:
        return b"  leading blanks %d" % n
    if pick == 6:
        return b"trailing blank %d " % n
    if pick == 7:
        return b"&amp;<xml>%d'" % n                     # markup characters
    if pick == 8:
        return (b"long_%d_" % n) + b"x" * 220           # near the 255-byte limit
    if pick == 9:
        return b"latin1_\xe9t\xe9_%d.txt" % n           # not valid UTF-8
    if pick == 10:
        return b"\xff\xfe broken \x80 %d" % n           # not valid UTF-8
    return b".hidden_%d" % n

NAME_STYLES = [(70, _plain), (8, _copy_style), (12, _non_ascii), (10, _awkward)]

def _name(rng, serial):
    total = sum(w for w, _ in NAME_STYLES)
    r = rng.randrange(total)
    for weight, fn in NAME_STYLES:
        if r < weight:
            return fn(rng, serial)
        r -= weight
    raise AssertionError


class Content:
    """A file's content: `size` bytes of the pool from `offset` (wrapping), with an optional
    one-byte patch (position, value). Equal tuples mean equal bytes."""
    __slots__ = ("offset", "size", "patch")

    def __init__(self, offset, size, patch=None):
        self.offset, self.size, self.patch = offset, size, patch

    def key(self):
        return (self.offset, self.size, self.patch)


def _write(path, content, pool):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        pos, left, off = 0, content.size, content.offset
        view = memoryview(pool)
        patch = content.patch
        while left > 0:
            n = min(left, POOL_BYTES - off, 8 * MIB)
            chunk = view[off:off + n]
            if patch is not None and pos <= patch[0] < pos + n:
                k = patch[0] - pos
                b = bytearray(chunk)
                b[k] = patch[1]
                chunk = b
            os.write(fd, chunk)
            pos += n
            left -= n
            off = (off + n) % POOL_BYTES
    finally:
        os.close(fd)


def _make_folders(rng, root, count):
    """Nested folders: each new folder goes below a random existing one, favouring shallow ones."""
    folders = [root]
    depth = {root: 0}
    for i in range(count):
        for _ in range(4):
            parent = rng.choice(folders)
            if depth[parent] < 7:
                break
        kind = rng.randrange(10)
        if kind < 7:
            name = rng.choice([b"photos", b"docs", b"music", b"src", b"archive", b"2019", b"2020",
                               b"misc", b"old", b"Downloads"]) + b"_%d" % i
        elif kind < 9:
            name = ("Ordner ä %d" % i).encode() if kind == 7 else ("папка %d" % i).encode()
        else:
            name = b"dir, with; odd \"chars\" %d" % i
        path = os.path.join(parent, name)
        folders.append(path)
        depth[path] = depth[parent] + 1
    return folders


def generate(args):
    rng = random.Random(args.seed)
    root = os.fsencode(os.path.abspath(args.out))
    if os.path.exists(root) and os.listdir(root):
        sys.exit("gen_tree: %s exists and is not empty; remove it or choose another folder" % args.out)
    os.makedirs(root, exist_ok=True)
    pool = random.Random(args.seed ^ 0x5EED).randbytes(POOL_BYTES)

    n_files = args.files
    mean = args.total_gib * (1 << 30) / n_files
    sigma = args.sigma
    mu = math.log(mean) - sigma * sigma / 2
    cap = args.max_mib * MIB

    def size():
        return min(cap, int(rng.lognormvariate(mu, sigma)))

    def unique():
        return Content(rng.randrange(POOL_BYTES), size())

    # Plan the contents first: traps, copy groups, zero-byte files, then unique files.
    contents = []
    n_traps = int(n_files * args.traps)
    for _ in range(n_traps // 2):
        kind = rng.choice((0, 0, 1, 1, 2))         # first byte, last byte, after the first MiB
        base = unique()
        if kind == 2:
            base.size = MIB + 1 + rng.randrange(MIB // 2)
        if base.size < 2:
            base.size = 2 + rng.randrange(4096)
        if kind == 0:
            pos = 0
        elif kind == 1:
            pos = base.size - 1
        else:
            pos = MIB + rng.randrange(base.size - MIB)
        orig = pool[(base.offset + pos) % POOL_BYTES]
        contents.append(base)
        contents.append(Content(base.offset, base.size, (pos, orig ^ 0x5A)))
    # The remaining files share what is left of the byte budget.
    left_bytes = max(n_files, args.total_gib * (1 << 30) - sum(c.size for c in contents))
    mu = math.log(left_bytes / max(1, n_files - len(contents))) - sigma * sigma / 2
    copy_target = len(contents) + int(n_files * args.copies)
    while len(contents) < copy_target:
        c = unique()
        contents.extend([c] * rng.randint(2, 10))
    # A group cut by the limit may be left with a single file: it then is simply unique.
    del contents[copy_target:]
    n_zero = int(n_files * args.zero)
    contents.extend(Content(0, 0) for _ in range(n_zero))
    while len(contents) < n_files:
        contents.append(unique())
    rng.shuffle(contents)

    folders = _make_folders(rng, root, max(1, n_files // args.files_per_folder))
    groups = {}
    for serial, c in enumerate(contents):
        folder = rng.choice(folders)
        if not os.path.isdir(folder):
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, _name(rng, serial))
        _write(path, c, pool)
        if c.size > 0:
            groups.setdefault(c.key(), []).append(os.path.relpath(path, root))
        if args.verbose and serial % 10000 == 0:
            print("gen_tree: %d files" % serial, file=sys.stderr)
    for folder in folders:
        os.makedirs(folder, exist_ok=True)  # empty folders too

    dup = [sorted(g) for g in groups.values() if len(g) > 1]
    dup.sort()
    with open(root + b".groups", "wb") as f:
        for g in dup:
            f.write(b"\n".join(g) + b"\n\n")
    total = sum(c.size for c in contents)
    in_groups = sum(len(g) for g in dup)
    print("gen_tree: %d files, %d folders, %.2f GiB, %d duplicate groups holding %d files"
          % (len(contents), len(folders), total / (1 << 30), len(dup), in_groups))


def evict(tree):
    """Drops the tree's file data from the page cache (needs no root: the pages are clean)."""
    n = 0
    for dirpath, _dirs, files in os.walk(os.fsencode(tree)):
        for name in files:
            try:
                fd = os.open(os.path.join(dirpath, name), os.O_RDONLY | os.O_NOFOLLOW)
            except OSError:
                continue
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                n += 1
            finally:
                os.close(fd)
    return n


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out", help="folder to create (must be missing or empty)")
    p.add_argument("--files", type=int, default=50000, help="number of files (default 50000)")
    p.add_argument("--total-gib", type=float, default=2.0, help="mean total size in GiB (default 2)")
    p.add_argument("--seed", type=int, default=20261214, help="random seed (default 20261214)")
    p.add_argument("--sigma", type=float, default=1.6, help="log-normal sigma of the sizes (default 1.6)")
    p.add_argument("--max-mib", type=int, default=256, help="largest file in MiB (default 256)")
    p.add_argument("--copies", type=float, default=0.20, help="share of files in copy groups (default 0.20)")
    p.add_argument("--traps", type=float, default=0.03, help="share of same-size trap files (default 0.03)")
    p.add_argument("--zero", type=float, default=0.01, help="share of zero-byte files (default 0.01)")
    p.add_argument("--files-per-folder", type=int, default=40, help="mean files per folder (default 40)")
    p.add_argument("--evict", action="store_true", help="only drop the tree OUT from the page cache")
    p.add_argument("-v", "--verbose", action="store_true")
    args = p.parse_args()
    if args.evict:
        print("gen_tree: evicted %d files from the page cache" % evict(args.out))
        return
    if args.files < 1 or args.total_gib <= 0:
        p.error("--files and --total-gib must be positive")
    generate(args)


if __name__ == "__main__":
    main()
