#!/usr/bin/env bash
# Install what building and testing need. As root, missing Debian packages are
# installed with apt-get; otherwise the missing ones are named.
#
#   bash scripts/deps.sh         everything the test script uses
#   bash scripts/deps.sh build   only what building the programs needs
set -eu
# The programs: a C++ compiler, CMake, the ncurses development files and
# gzip for the manual pages.
need=(cmake g++ make libncurses-dev ncurses-base gzip)
if [ "${1:-}" != build ]; then
  # The tests: GoogleTest, the terminal emulator, the terminfo compiler
  # (descriptions made by the terminal tests), the 1620 simulator, the
  # manual-page checkers, the Debian packaging tools, the fuzzers' clang and
  # the benchmark's tools.
  need+=(pkg-config libgtest-dev libvterm-dev ncurses-bin simh tmux time xxd groff-base mandoc dpkg-dev
         clang libclang-rt-14-dev)
fi
[ "${TAPETOOLS_DEPS_EXTRA:-}" ] && need+=(${TAPETOOLS_DEPS_EXTRA})
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
