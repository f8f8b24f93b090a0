#!/usr/bin/env bash
# Throughput and peak memory of the converters (and brasco, when built)
# beside standard tools on the same data, and beside the plainest read,
# translate and write loop of each converter's shape (bench/plain.cpp,
# compiled here with the C++ compiler). It runs the programs in build/bin (or
# $1). Measured, never asserted: the exit status only says whether the run
# could be made.
#
#   bash bench/run.sh [BIN_DIR]
#
# Every output is a new file each run, on the disk of the build folder (the
# folder above BIN_DIR), not a memory file system: a new output is never
# flushed to disk, and that is what a script over an archive makes. Apart,
# each program replaces an existing output, beside `tr` followed by
# `sync FILE` on its output.
#
# Environment: BENCH_MB (size of each data set, default 100), BENCH_REPS
# (runs per command, the fastest counts; default 3), BENCH_DIR (where the
# data goes, default the build folder; about 5 x BENCH_MB MB of free space
# are needed).
set -eu
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/bin}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build/bin}; build first" >&2; exit 1; }
for p in korvel zandle dovrin miltra; do
  [ -x "$bin/$p" ] || { echo "$bin/$p missing; build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (package time)" >&2; exit 1; }
command -v xxd >/dev/null || { echo "xxd missing (package xxd)" >&2; exit 1; }
cxx=${CXX:-c++}
command -v "$cxx" >/dev/null || { echo "$cxx missing: a C++ compiler builds the plain loops" >&2; exit 1; }
have_brasco=0
[ -x "$bin/brasco" ] && have_brasco=1

mb=${BENCH_MB:-100}
reps=${BENCH_REPS:-3}
size=$((mb * 1000000))
work=$(mktemp -d "${BENCH_DIR:-$bin/..}/tapebench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The four data sets, each of about `size` bytes.
#  tape.pt:  random frames, every value 0x00 to 0xFF.
#  text.asc: display-ASCII text, 80 characters and CR LF a line (also a card deck).
#  deck.crd: a column-binary card file, lines of 160 characters 0x40 to 0x7F.
#  deck.bin: a binary card deck, random rows in each 16-bit word, 160 bytes a card.
echo "Making $mb MB data sets in $work ..."
head -c "$size" /dev/urandom > "$work/tape.pt"
head -c "$size" /dev/urandom | base64 -w 80 | sed 's/$/\r/' | head -c "$size" > "$work/text.asc"
{
  printf '$COLUMN_BINARY\r\n'
  head -c "$size" /dev/urandom | tr '\000-\377' '\100-\177\100-\177\100-\177\100-\177' |
    fold -w 160 | sed 's/$/\r/' | head -c "$((size - 22))"
  printf '\r\n$END\r\n'
} > "$work/deck.crd"
"$cxx" -O2 -o "$work/plain" bench/plain.cpp
head -c "$((size / 160 * 160))" /dev/urandom > "$work/random"
"$work/plain" mkbin "$work/random" "$work/deck.bin" && rm -f "$work/random"

# best_of PREPARE CMD...: run CMD `reps` times, the function PREPARE before
# each run (off the clock); sets secs (fastest run) and rss (peak resident
# set, kB, of that run).
best_of() {
  local prepare=$1
  shift
  secs= rss=
  local r t0 t1 s m
  for ((r = 0; r < reps; r++)); do
    "$prepare"
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$work/time" "$@" > "$work/console" 2>&1
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    m=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
    if [ -z "$secs" ] || awk -v a="$s" -v b="$secs" 'BEGIN { exit !(a < b) }'; then
      secs=$s rss=$m
    fi
  done
  rm -f "$work/out" "$work/out.HEX"
}

new_output() { rm -f "$work/out" "$work/out.HEX"; }
old_output() { cp "$work/old" "$dest" && sync "$dest"; }

# measure NAME INPUT CMD...: run CMD (its output into $work/out) `reps` times,
# a new output each run; sets secs and rss as best_of does.
measure() {
  local input=$2
  shift 2
  cat "$input" > /dev/null  # in the page cache for every contender alike
  best_of new_output "$@"
}

# measure_over NAME INPUT CMD...: as measure, but each run replaces an
# existing output of the same size (a copy of `$work/old`, made before the
# clock starts and flushed to disk, so that no run waits for another's data).
measure_over() {
  local input=$2 dest=${over_file:-$work/out}
  shift 2
  cat "$input" > /dev/null
  best_of old_output "$@"
}

# row NAME INPUT: print one line of the table from secs and rss
declare -A rate
row() {
  local name=$1 input=$2 bytes
  bytes=$(stat -c %s "$input")
  rate[$name]=$(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.0f", b / 1e6 / s }')
  printf '  %-10s %-9s %8s MB/s %7.3f s %7s kB\n' "$name" "$(basename "$input")" "${rate[$name]}" "$secs" "$rss"
}

run() {  # run NAME INPUT CMD...
  local name=$1 input=$2
  measure "$@"
  row "$name" "$input"
}

out=$work/out
tape=$work/tape.pt text=$work/text.asc deck=$work/deck.crd bdeck=$work/deck.bin
echo
echo "Fastest of $reps runs, output to a file; MB = 10^6 bytes of input."
echo "  program    input        throughput   time    peak memory"
for f in tape text deck; do
  in=${!f}
  measure "cat/$f" "$in" sh -c 'cat "$1" > "$2"' sh "$in" "$out"; row "cat/$f" "$in"
  measure "tr/$f" "$in" sh -c 'tr "\000-\377" "\200-\377\000-\177" < "$1" > "$2"' sh "$in" "$out"; row "tr/$f" "$in"
done
measure xxd "$tape" sh -c 'xxd -p "$1" > "$2"' sh "$tape" "$out"; row xxd "$tape"
reps_all=$reps reps=1  # od is far too slow to matter; once is enough
measure od "$tape" sh -c 'od -An -tx1 "$1" > "$2"' sh "$tape" "$out"; row od "$tape"
reps=$reps_all
run dovrin "$tape" "$bin/dovrin" "$tape" "$out"; mem_dovrin=$rss
run miltra "$text" "$bin/miltra" "$text" "$out"; mem_miltra=$rss
run zandle "$text" "$bin/zandle" "$text" "$out"; mem_zandle=$rss
run korvel "$deck" "$bin/korvel" "$deck" "$out"; mem_korvel=$rss
run korvel/bin "$bdeck" "$bin/korvel" "$bdeck" "$out"; mem_korvel_bin=$rss
# The same conversions to the standard output redirected to the file: the
# conversion alone, without the temporary file.
for p in dovrin:tape miltra:text zandle:text korvel:deck korvel/bin:bdeck; do
  IFS=: read -r name data <<< "$p"
  run "$name/-" "${!data}" sh -c '"$1" "$2" - > "$3" 2>/dev/null' sh "$bin/${name%/bin}" "${!data}" "$out"
done
run plain/tape "$tape" "$work/plain" tape "$tape" "$out"
run plain/text "$text" "$work/plain" text "$text" "$out"
run plain/deck "$text" "$work/plain" deck "$text" "$out"
run plain/cards "$deck" "$work/plain" cards "$deck" "$out"
run plain/bin "$bdeck" "$work/plain" binary "$bdeck" "$out"
if [ "$have_brasco" = 1 ]; then
  run brasco "$tape" "$bin/brasco" "$tape" "$out"; mem_brasco=$rss
fi

# Replacing an existing output: each program over an output of its own of
# the same size, flushed before its rename; tr over a file of its input's
# size, followed by `sync FILE` on it.
# over NAME INPUT CMD...: the first run of CMD makes the output to replace.
over() {
  local name=$1 input=$2 f=${over_file:-$work/out}
  shift 2
  rm -f "$f"
  "$@" > /dev/null 2>&1
  mv "$f" "$work/old"
  measure_over "$name" "$input" "$@"
  row "$name" "$input"
  rm -f "$work/old"
}
echo
echo "Replacing an existing output of the same size:"
for f in tape text deck; do
  in=${!f}
  over "tr+sync/$f" "$in" sh -c 'tr "\000-\377" "\200-\377\000-\177" < "$1" > "$2" && sync "$2"' sh "$in" "$out"
done
over dovrin/over "$tape" "$bin/dovrin" "$tape" "$out"
over miltra/over "$text" "$bin/miltra" "$text" "$out"
over zandle/over "$text" "$bin/zandle" "$text" "$out"
over korvel/over "$deck" "$bin/korvel" "$deck" "$out"
if [ "$have_brasco" = 1 ]; then
  over_file=$work/out.HEX over brasco/over "$tape" "$bin/brasco" "$tape" "$work/out.HEX"
  over_file=$work/out.HEX over xxd+sync "$tape" sh -c 'xxd -p "$1" > "$2" && sync "$2"' sh "$tape" "$work/out.HEX"
fi

ratio() { awk -v a="${rate[$1]}" -v b="${rate[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "met" : "MISSED") }'; }
atMost() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
memv() { [ "$1" -lt 4096 ] && echo met || echo MISSED; }

echo
echo "Against tr on the same input, time (target in brackets): a new output"
echo "each run; the conversion alone (to the standard output); replacing an"
echo "existing output, against tr followed by sync FILE on its output:"
for p in dovrin:tape miltra:text zandle:text korvel:deck; do
  IFS=: read -r name data <<< "$p"
  rf=$(ratio "tr/$data" "$name")
  r=$(ratio "tr/$data" "$name/-")
  ro=$(ratio "tr+sync/$data" "$name/over")
  mem=mem_$name
  printf '  %-7s new output %5s x tr (<= 1: %s); alone %5s x; replacing %5s x tr+sync (<= 1.15: %s)   memory %s kB (< 4096: %s)\n' \
    "$name" "$rf" "$(atMost "$rf" 1)" "$r" "$ro" "$(atMost "$ro" 1.15)" "${!mem}" "$(memv "${!mem}")"
done
echo
echo "Against the plain loop of the same shape, time per input byte, the conversion"
echo "alone (output through the standard output; target in brackets):"
for p in dovrin:plain/tape miltra:plain/text zandle:plain/deck korvel:plain/cards korvel/bin:plain/bin; do
  IFS=: read -r name base <<< "$p"
  r=$(ratio "$base" "$name/-")
  printf '  %-10s %5s x %-11s (<= 1.15: %s)\n' "$name" "$r" "$base" "$(atMost "$r" 1.15)"
done
# Cards a second: a binary card is 160 bytes, a column-binary line 162.
r=$(awk -v a="${rate[korvel]}" -v b="${rate[korvel/bin]}" 'BEGIN { printf "%.2f", (b / 160) / (a / 162) }')
printf '  korvel     binary deck %s x the cards a second of $COLUMN_BINARY (>= 1: %s)   memory %s kB\n' \
  "$r" "$(verdict "$r" 1)" "$mem_korvel_bin"

if [ "$have_brasco" = 1 ]; then
  r=$(ratio brasco xxd)
  ro=$(ratio brasco/over xxd+sync)
  printf '  %-7s %5s x as fast as xxd -p (>= 5: %s); replacing a dump %5s x xxd -p and sync FILE   memory %s kB\n' \
    brasco "$r" "$(verdict "$r" 5)" "$ro" "$mem_brasco"
else
  echo "  brasco  not built; skipped"
fi
# fendle rewrites its tape, so it runs once, on a 10 MB copy: peak memory only.
if [ -x "$bin/fendle" ]; then
  head -c 10000000 "$tape" > "$work/strip.pt"
  /usr/bin/time -v -o "$work/time" "$bin/fendle" "$work/strip.pt"
  printf '  %-7s memory %s kB on a 10 MB tape\n' fendle "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")"
fi

echo; bash bench/startup.sh "$bin"
