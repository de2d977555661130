#!/usr/bin/env bash
# Installs every Debian package Veltrosa needs to build, test and benchmark.
# Run as root or with sudo on Debian 12.
set -euo pipefail

PACKAGES=(
  # toolchain and build
  build-essential g++ g++-multilib cmake ninja-build pkg-config ccache
  # picture decoders of the similar-images method
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libheif-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # runs the 32-bit tests where the kernel cannot run 32-bit programs
  qemu-user
  # a small btrfs image on a loop device tests the reflink action (skipped without it)
  btrfs-progs
  # the fingerprint cache
  libsqlite3-dev
  # Qt 6 for the windows
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
  qt6-pdf-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev
  qt6-image-formats-plugins
  # desktop services used by the program and its tests
  dbus dbus-x11 xvfb xauth x11-utils xdg-user-dirs
  # fonts so offscreen widgets render text
  fonts-dejavu-core
  # file-type icons of the results grid where no desktop brings an icon theme
  adwaita-icon-theme
  # the Debian package (cpack -G DEB): dependencies from the linked libraries, manual pages
  # from --help, and the checks of its menu entry, MIME type, AppStream file and completions
  dpkg-dev file help2man appstream desktop-file-utils shared-mime-info zsh fish
  # peers for the whole-scan comparison benchmark
  fdupes jdupes rdfind rmlint duff hyperfine time
  # peer for the similar-images comparison (its picture mode, run without its window)
  dupeguru
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
