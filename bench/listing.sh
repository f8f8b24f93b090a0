#!/usr/bin/env bash
# The instruction listing (brasco -i) beside brasco's hex dump of the same
# tape and beside xxd -p, in one run: a tape of 65530 frames, records of
# five 1620 instructions, as a program's object tape holds them. Each
# command runs BENCH_RUNS times (default 200) and the total counts; the
# figures are ms a run and ratios. Measured, never asserted.
#
#   bash bench/listing.sh [BIN_DIR]
set -eu
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build/bin}; build first" >&2; exit 1; }
[ -x "$bin/brasco" ] || { echo "$bin/brasco missing; build first" >&2; exit 1; }
command -v xxd >/dev/null || { echo "xxd missing (package xxd)" >&2; exit 1; }
runs=${BENCH_RUNS:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/listbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 65530 frames: records of five instructions (operation codes a program
# uses, addresses below 20000) and an EL frame.
LC_ALL=C awk 'BEGIN {
  split("32 1 2 19 4 21 22 7 8 25", d, " ");  # the frames of the digits 0 to 9
  split("16 21 26 31 46 49 11 36 38 25", op, " ");
  srand(1620); n = 0;
  while (n < 65530) {
    for (w = 0; w < 5 && n < 65530; w++) {
      s = sprintf("%02d%05d%05d", op[int(rand() * 10) + 1], int(rand() * 20000), int(rand() * 20000));
      for (i = 1; i <= 12 && n < 65530; i++) { printf "%c", d[substr(s, i, 1) + 1]; n++ }
    }
    if (n < 65530) { printf "%c", 128; n++ }
  }
}' > "$work/tape.PT"

# time NAME CMD...: ms a run over `runs` runs
declare -A ms
timed() {
  local name=$1 t0 t1 i
  shift
  "$@" > /dev/null 2>&1  # once first: the tape and the program in the page cache
  t0=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" > /dev/null 2>&1; done
  t1=$(date +%s%N)
  ms[$name]=$(awk -v a="$t0" -v b="$t1" -v n="$runs" 'BEGIN { printf "%.3f", (b - a) / 1e6 / n }')
  printf '  %-22s %8s ms a run\n' "$name" "${ms[$name]}"
}

echo "Tape of $(stat -c %s "$work/tape.PT") frames; $runs runs of each:"
timed "xxd -p" sh -c 'xxd -p "$1" > "$2"' sh "$work/tape.PT" "$work/x.out"
timed "brasco (hex dump)" "$bin/brasco" "$work/tape.PT" "$work/dump"
timed "brasco -i (listing)" "$bin/brasco" -i "$work/tape.PT" "$work/list"
r() { awk -v a="${ms[$1]}" -v b="${ms[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf '  listing / hex dump   %5s x (<= 2: %s)\n' "$(r 'brasco -i (listing)' 'brasco (hex dump)')" \
  "$(awk -v x="$(r 'brasco -i (listing)' 'brasco (hex dump)')" 'BEGIN { print (x <= 2 ? "met" : "MISSED") }')"
printf '  listing / xxd -p     %5s x\n' "$(r 'brasco -i (listing)' 'xxd -p')"
printf '  hex dump / xxd -p    %5s x\n' "$(r 'brasco (hex dump)' 'xxd -p')"
echo
echo "The first rows of the listing:"
head -8 "$work/list.LST" | sed 's/^/  /'
