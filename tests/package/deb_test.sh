#!/bin/sh
# deb_test.sh BUILD_DIR: make the Debian package of a build with cpack,
# unpack it with dpkg -x into a scratch folder and run the programs from
# there: each answers --version, vesk finds its help text and settings in
# the unpacked share/vesk/, the manual pages are in place, gzipped, and the
# copyright file is in share/doc/tapetools/. When the build
# links statically (a release build), the six programs without curses must be
# fully static and vesk must not load the shared C++ runtime.
# Exit 77 (skipped) when the Debian packaging tools are not installed.
set -u
build=$1
config=$build/CPackConfig.cmake
[ -f "$config" ] || { echo "FAIL: no $config"; exit 1; }
value() { sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$config"; }
version=$(value CPACK_PACKAGE_VERSION)
static=$(value CPACK_TAPETOOLS_LINK_STATIC)
echo "version $version, static: $static"
for t in dpkg-deb dpkg-shlibdeps; do
    command -v $t >/dev/null 2>&1 || { echo "needs $t (Debian package dpkg-dev)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tapetools-deb.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! "${CPACK:-cpack}" --config "$config" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi
set -- "$scratch"/out/*.deb
[ $# = 1 ] && [ -f "$1" ] || { echo "FAIL: no single .deb in $scratch/out"; ls -l "$scratch/out"; exit 1; }
deb=$1
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case $depends in *libc6*) ;; *) fail "Depends does not come from dpkg-shlibdeps: '$depends'";; esac

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
root=$(cd "$root" && pwd -P)
for p in vesk korvel zandle dovrin miltra fendle brasco; do
    exe=$root/usr/bin/$p
    [ -x "$exe" ] || { fail "$p is not in usr/bin"; continue; }
    got=$("$exe" --version </dev/null 2>&1); rc=$?
    [ $rc = 0 ] && [ "$got" = "$p $version" ] || fail "$p --version: status $rc, '$got' (expected '$p $version')"
    page=$root/usr/share/man/man1/$p.1.gz
    if [ ! -f "$page" ]; then
        fail "no manual page $p.1.gz"
    elif ! gzip -t "$page" 2>/dev/null || ! gzip -cd "$page" | head -n 1 | grep -q "^\.TH "; then
        fail "$p.1.gz is not a gzipped manual page"
    fi
    [ ! -e "$root/usr/share/man/man1/$p.1" ] || fail "$p.1 is in the package uncompressed"
done
copyright=$root/usr/share/doc/tapetools/copyright
[ -f "$copyright" ] && grep -q "^Copyright: " "$copyright" || fail "no copyright file in usr/share/doc/tapetools"
for f in vesk.hlp vesk.ini; do
    [ -f "$root/usr/share/vesk/$f" ] || fail "$f is not in usr/share/vesk"
    [ ! -e "$root/usr/bin/$f" ] || fail "$f is in usr/bin"
done

# vesk -h hands the help file to the viewer "list": a stand-in notes it.
mkdir "$scratch/viewer"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s/seen"\n' "$scratch" > "$scratch/viewer/list"
chmod 755 "$scratch/viewer/list"
err=$(env -u PAGER PATH="$scratch/viewer:/usr/bin:/bin" "$root/usr/bin/vesk" -h </dev/null 2>&1); rc=$?
seen=$(cat "$scratch/seen" 2>/dev/null)
[ $rc = 0 ] && [ "$seen" = "$root/usr/share/vesk/vesk.hlp" ] ||
    fail "vesk -h: status $rc, viewer given '$seen', expected '$root/usr/share/vesk/vesk.hlp' ($err)"

if [ "$static" = ON ]; then
    for p in korvel zandle dovrin miltra fendle brasco; do
        needed=$(readelf -d "$root/usr/bin/$p" 2>/dev/null | grep NEEDED)
        [ -z "$needed" ] || fail "$p is not static: $needed"
    done
    readelf -d "$root/usr/bin/vesk" | grep -q 'NEEDED.*libstdc++' && fail "vesk loads the shared C++ runtime"
fi
[ $failed = 0 ] && echo "package checks passed"
exit $failed
