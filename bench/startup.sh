#!/usr/bin/env bash
# Start-up cost: how long each program takes to start, convert a small file
# and end, beside tr and cat on the same file, each run writing a new output
# file on the disk of the build folder (the folder above BIN_DIR), as a
# script over an archive does; then a batch of 2,000 small files, one run a
# file. A new output is not flushed to disk; fendle, which rewrites its
# tape, flushes it and its folder, and is set beside tr followed by
# `sync FILE` on tr's output as well. The converters writing the standard
# output into the file, and brasco its dump to /dev/null, show the
# programs without their output file. Builds nothing: it runs the programs
# in build/bin (or $1); a release build (static runtime) gives the figures
# that matter. Measured, never asserted.
#
#   bash bench/startup.sh [BIN_DIR]
#
# Environment: BENCH_RUNS (runs per round for the per-file figure, default
# 300; the fastest of three rounds counts), BENCH_FILES (files in the batch,
# default 2000), BENCH_DIR (where the files go, default the build folder).
set -eu
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build/bin}; build first" >&2; exit 1; }
progs=(dovrin miltra zandle korvel fendle brasco)
for p in "${progs[@]}"; do
  [ -x "$bin/$p" ] || { echo "$bin/$p missing; build first" >&2; exit 1; }
done
runs=${BENCH_RUNS:-300}
files=${BENCH_FILES:-2000}
work=$(mktemp -d "${BENCH_DIR:-$bin/..}/tapestart.XXXXXX")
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
# A dump to this name goes to /dev/null: brasco writes a device directly.
ln -s /dev/null "$work/null.HEX"
# one NAME IN OUT: one run, as a script would make it. NAME/- is the same
# conversion without the flush to disk: a converter's output on the standard
# output redirected to the file (as tr's is), brasco's dump to /dev/null.
one() {
  case $1 in
    cat)      cat "$2" > "$3" ;;
    tr)       tr '\000-\377' '\200-\377\000-\177' < "$2" > "$3" ;;
    tr+sync)  tr '\000-\377' '\200-\377\000-\177' < "$2" > "$3" && sync "$3" ;;
    fendle)   "$bin/fendle" "$2" ;;   # rewrites the tape in place
    brasco/-) "$bin/brasco" "$2" "$work/null" ;;
    */-)      "$bin/${1%/-}" "$2" - > "$3" ;;
    *)        "$bin/$1" "$2" "$3" ;;
  esac >/dev/null 2>&1  # reports and warnings are not part of the run
}

# Every contender in each round, so that a busy moment of the machine falls
# on all of them alike; the fastest round counts.
names=(cat tr tr+sync)
for p in "${progs[@]}"; do
  names+=("$p")
  [ "$p" = fendle ] || names+=("$p/-")
done
echo "Start, convert a 2 KB file, end: fastest of 3 rounds of $runs runs."
declare -A per
cp "$work/one.pt" "$work/f.pt"
for round in 1 2 3; do
  for name in "${names[@]}"; do
    in=$work/one.$(inputOf "${name%/-}")
    [ "$name" = fendle ] && in=$work/f.pt
    mkdir "$work/o"
    t0=$(now)
    for ((i = 0; i < runs; i++)); do one "$name" "$in" "$work/o/$i"; done  # a new output each run
    t=$(( ($(now) - t0) / runs ))
    rm -rf "$work/o"
    [ -z "${per[$name]:-}" ] || [ "$t" -lt "${per[$name]}" ] && per[$name]=$t
  done
done
ms() { awk -v t="$1" 'BEGIN { printf "%.3f", t / 1e6 }'; }
echo "  program  to a file  no output file (ms a file)"
for name in cat tr tr+sync "${progs[@]}"; do
  if [ -n "${per[$name/-]:-}" ]; then
    printf '  %-7s %8s %10s\n' "$name" "$(ms "${per[$name]}")" "$(ms "${per[$name/-]}")"
  else
    printf '  %-7s %8s\n' "$name" "$(ms "${per[$name]}")"
  fi
done
echo
echo "Against tr on the same file (target: no more time than tr, <= 1.00), each"
echo "run a new output; without the output file: the converters writing the"
echo "standard output into the file as tr does, brasco its dump to /dev/null."
ratioOf() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for name in "${progs[@]}"; do
  r=$(ratioOf "${per[$name]}" "${per[tr]}")
  c=$(ratioOf "${per[$name]}" "${per[cat]}")
  v=$(awk -v r="$r" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }')
  if [ -n "${per[$name/-]:-}" ]; then
    rn=$(ratioOf "${per[$name/-]}" "${per[tr]}")
    vn=$(awk -v r="$rn" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }')
    printf '  %-7s to a file %5s x tr (%s), %5s x cat;   no output file %5s x tr (%s)\n' "$name" "$r" "$v" "$c" "$rn" "$vn"
  else
    rs=$(ratioOf "${per[$name]}" "${per[tr+sync]}")
    vs=$(awk -v r="$rs" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }')
    printf '  %-7s to a file %5s x tr (%s), %5s x cat;   flushes (rewrites its tape): %5s x tr and sync (%s)\n' \
      "$name" "$r" "$v" "$c" "$rs" "$vs"
  fi
done

echo
echo "A batch of $files files, one run a file, each a new output:"
declare -A batch
for name in cat tr tr+sync "${progs[@]}"; do
  ext=$(inputOf "$name")
  t0=$(now)
  for f in "$work"/batch/*."$ext"; do one "$name" "$f" "$f.out"; done
  t=$(( $(now) - t0 ))
  batch[$name]=$t
  v=
  case $name in cat|tr|tr+sync) ;; *)
    r=$(ratioOf "$t" "${batch[tr]}")
    v="  $r x the tr loop (<= 1: $(awk -v r="$r" 'BEGIN { print (r <= 1.0 ? "met" : "MISSED") }'))"
    if [ "$name" = fendle ]; then
      r=$(ratioOf "$t" "${batch[tr+sync]}")
      v="$v; $r x the tr and sync loop"
    fi ;;
  esac
  printf '  %-7s %6.2f s  (%.3f ms a file)%s\n' "$name" "$(awk -v t="$t" 'BEGIN { print t / 1e9 }')" \
    "$(awk -v t="$t" -v n="$files" 'BEGIN { print t / n / 1e6 }')" "$v"
  rm -f "$work"/batch/*.out "$work"/batch/*.HEX
done
