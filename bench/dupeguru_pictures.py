#!/usr/bin/python3
"""dupeGuru's picture mode ("Contents" scan) run without its window on one folder, for a
side-by-side with veltrosa-cli (bench/images_vs_dupeguru.sh).

    python3 bench/dupeguru_pictures.py FOLDER CACHE.db [THRESHOLD=95]

It uses the same engine calls the program's scanner makes (core.pe.matchblock.getmatches over
qt.pe.photo.File objects, which read pictures with QImage and need no display) and prints the
number of pictures and matched pairs.
"""
import os
import sys
from pathlib import Path

sys.path[:0] = ["/usr/share/dupeguru", "/usr/lib/dupeguru"]

from qt.pe.photo import File  # noqa: E402
from core.pe import matchblock  # noqa: E402


def main():
    folder, cache = sys.argv[1], sys.argv[2]
    threshold = int(sys.argv[3]) if len(sys.argv) > 3 else 95
    pictures = []
    for name in sorted(os.listdir(folder)):
        if name.rsplit(".", 1)[-1].lower() in File.HANDLED_EXTS:
            picture = File(Path(folder) / name)
            picture.is_ref = False
            pictures.append(picture)
    matches = matchblock.getmatches(pictures, cache_path=cache, threshold=threshold, match_scaled=True)
    print(f"dupeGuru: {len(pictures)} pictures it reads, {len(matches)} pairs at threshold {threshold}")


if __name__ == "__main__":
    main()
