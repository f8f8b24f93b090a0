#!/usr/bin/env bash
# Make the sample files with our own programs (build them first):
#   program.asc  tape text: five records, each ended by ";"
#   demo.PT      the tape punched from it, with a tape-feed leader and trailer,
#                a frame rubbed out by punching over it, and a damaged record
#   deck.asc     a short card deck as display ASCII
#   deck.crd     the same deck in column-binary form
set -eu
cd "$(dirname "$0")"
bin=../build/bin
for p in miltra zandle; do
  [ -x "$bin/$p" ] || { echo "$bin/$p is missing: build the programs first" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

crlf() { sed 's/$/\r/'; }

# "!" has no tape code: miltra punches a frame of no holes for it, which is
# turned below into a frame punched over with every hole (0x7F), the way an
# operator rubbed out a wrong character.
crlf > program.asc <<'TEXT'
DEMONSTRATION TAPE FOR THE 1620 ARCHIVE TOOLS;
ONE FRAME RUBBED OUT, TAP!E;
3400000001023900500001004800000000004900402000#;
J2345-00045K#;
HELLO, WORLD.;
TEXT

"$bin/miltra" program.asc "$tmp/program.pt" >/dev/null

feed() { head -c "$1" /dev/zero | tr '\000' "$2"; }
{
  feed 24 '\177'                       # leader
  tr '\000' '\177' < "$tmp/program.pt"
  printf '\021\003\044\201\200'        # a record of frames with even parity
  feed 4 '\377'; feed 20 '\177'        # trailer
} > demo.PT

crlf > deck.asc <<'TEXT'
C     SUM OF TWO NUMBERS
      READ 10, A, B
      C = A + B
      PRINT 10, C
   10 FORMAT (F8.2)
      STOP
      END
TEXT

"$bin/zandle" deck.asc deck.crd >/dev/null
