#!/usr/bin/env bash
# Install what building and testing need. As root, missing Debian packages are
# installed with apt-get; otherwise the missing ones are named.
set -eu
need=(cmake g++ make pkg-config libgtest-dev libncurses-dev ncurses-base libvterm-dev tmux time xxd clang libclang-rt-14-dev simh)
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
