#!/usr/bin/env bash
# Start-up cost: how long each program takes to start, convert a small file
# and end, beside tr and cat on the same file, and a batch of 2,000 small
# files as a script over an archive would run them. Builds nothing: it runs
# the programs in build/bin (or $1); a release build (static runtime) gives
# the figures that matter. Measured, never asserted.
#
#   bash bench/startup.sh [BIN_DIR]
#
# Environment: BENCH_RUNS (runs per round for the per-file figure, default
# 300; the fastest of three rounds counts), BENCH_FILES (files in the batch,
# default 2000), TMPDIR (where the files go).
set -eu
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build/bin}; build first" >&2; exit 1; }
progs=(dovrin miltra zandle korvel fendle brasco)
for p in "${progs[@]}"; do
  [ -x "$bin/$p" ] || { echo "$bin/$p missing; build first" >&2; exit 1; }
done
runs=${BENCH_RUNS:-300}
files=${BENCH_FILES:-2000}
work=$(mktemp -d "${TMPDIR:-/tmp}/tapestart.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One small file of each kind, about 2 KB: a tape image (frames of every
# value), display-ASCII text of 80-character lines, a column-binary deck of
# 12 cards. awk writes the whole batch as well, BENCH_FILES of each kind.
awk -v dir="$work" -v n="$files" '
  function tape(f,   i) { for (i = 0; i < 2048; i++) printf "%c", int(rand() * 256) > f; close(f) }
  function text(f,   l, i) { for (l = 0; l < 25; l++) { for (i = 0; i < 80; i++) printf "%c", 65 + int(rand() * 26) > f; printf "\r\n" > f } close(f) }
  function deck(f,   l, i) { printf "$COLUMN_BINARY\r\n" > f
    for (l = 0; l < 12; l++) { for (i = 0; i < 160; i++) printf "%c", 64 + int(rand() * 64) > f; printf "\r\n" > f }
    printf "$END\r\n" > f; close(f) }
  BEGIN { srand(1620); tape(dir "/one.pt"); text(dir "/one.asc"); deck(dir "/one.crd")
    system("mkdir " dir "/batch")
    for (k = 0; k < n; k++) { tape(dir "/batch/t" k ".pt"); text(dir "/batch/t" k ".asc"); deck(dir "/batch/t" k ".crd") } }'
LC_ALL=C

now() { date +%s%N; }
# input file of a program's conversion (dovrin, fendle and brasco: the tape)
inputOf() { case $1 in miltra|zandle|tr-text) echo asc;; korvel) echo crd;; *) echo pt;; esac; }
# one NAME IN OUT: one run, as a script would make it
one() {
  case $1 in
    cat)     cat "$2" > "$3" ;;
    tr)      tr '\000-\377' '\200-\377\000-\177' < "$2" > "$3" ;;
    fendle)  "$bin/fendle" "$2" ;;   # rewrites the tape in place
    *)       "$bin/$1" "$2" "$3" ;;
  esac >/dev/null 2>&1  # reports and warnings are not part of the run
}

echo "Start, convert a 2 KB file, end: fastest of 3 rounds of $runs runs."
declare -A per
for name in cat tr "${progs[@]}"; do
  in=$work/one.$(inputOf "$name")
  [ "$name" = fendle ] && { cp "$in" "$work/f.pt"; in=$work/f.pt; }
  best=
  for round in 1 2 3; do
    t0=$(now)
    for ((i = 0; i < runs; i++)); do one "$name" "$in" "$work/out"; done
    t=$(( ($(now) - t0) / runs ))
    [ -z "$best" ] || [ "$t" -lt "$best" ] && best=$t
  done
  per[$name]=$best
  printf '  %-7s %7.3f ms a file\n' "$name" "$(awk -v t="$best" 'BEGIN { print t / 1e6 }')"
done
echo
echo "Against tr on the same file (target: no more time than tr, <= 1.00):"
for name in "${progs[@]}"; do
  r=$(awk -v a="${per[$name]}" -v b="${per[tr]}" 'BEGIN { printf "%.2f", a / b }')
  c=$(awk -v a="${per[$name]}" -v b="${per[cat]}" 'BEGIN { printf "%.2f", a / b }')
  v=$(awk -v r="$r" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }')
  printf '  %-7s %5s x tr (%s)   %5s x cat\n' "$name" "$r" "$v" "$c"
done

echo
echo "A batch of $files files, one run a file:"
for name in cat tr "${progs[@]}"; do
  ext=$(inputOf "$name")
  t0=$(now)
  for f in "$work"/batch/*."$ext"; do one "$name" "$f" "$f.out"; done
  t=$(( $(now) - t0 ))
  printf '  %-7s %6.2f s  (%.3f ms a file)\n' "$name" "$(awk -v t="$t" 'BEGIN { print t / 1e9 }')" \
    "$(awk -v t="$t" -v n="$files" 'BEGIN { print t / n / 1e6 }')"
  rm -f "$work"/batch/*.out "$work"/batch/*.HEX
done
