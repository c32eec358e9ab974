#!/usr/bin/env bash
# Installs the build into a scratch prefix and starts the installed program there: it must
# open an album given on its command line and read its resources from the prefix, never from
# the source or build tree, with its helper programs beside it.
set -euo pipefail
build=$1 source=$2 fixtures=$3
scratch=$(mktemp -d)
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then
        for child in $(pgrep -P "$program_pid"); do kill -9 "$child" 2>/dev/null || true; done
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for name in orvo-studio clipwright ovswf albumpeek exifdump gpxdump loggerdump; do
    [ -x "$prefix/bin/$name" ] || fail "bin/$name is not installed"
done
if ls "$prefix/bin" | grep -q '^bench_'; then fail "benchmarks are installed"; fi
[ -f "$prefix/share/orvo-studio/Localizable.strings" ] || fail "the resources are not installed"
entry=$prefix/share/applications/orvo-studio.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
grep -qx 'Exec=orvo-studio %F' "$entry" || fail "the entry does not pass albums on"
grep -qx 'Categories=Graphics;Photography;' "$entry" || fail "the entry's categories"
icon=$prefix/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg
[ -f "$icon" ] || fail "no icon at $icon"

# A plain folder named .album with one photo becomes an album when the program opens it.
album=$scratch/Trip.album
mkdir -p "$album" "$scratch/home"
cp "$fixtures/photos/Canon_40D.jpg" "$album/"
unset ORVO_RESOURCES ORVO_BIN
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
    XDG_DATA_HOME=$scratch/home/.local/share QT_QPA_PLATFORM=offscreen
strace -f -qq -e trace=openat,execve -o "$scratch/trace" "$prefix/bin/orvo-studio" "$album" \
    >"$scratch/out" 2>&1 &
program_pid=$!

# The cap is reached only when the album never opens.
thumbnail=$album/studio.data/size_thumbnail/Canon_40D.jpg
for _ in $(seq 1 1200); do
    if [ -f "$thumbnail" ] && grep -q "succeed to open album package" "$scratch/out"; then break; fi
    kill -0 "$program_pid" 2>/dev/null || { cat "$scratch/out" >&2; fail "the program ended"; }
    sleep 0.05
done
[ -f "$thumbnail" ] || { cat "$scratch/out" >&2; fail "the album did not open"; }
# The program runs under strace: end the program, and strace ends with it.
for child in $(pgrep -P "$program_pid"); do kill "$child"; done
wait "$program_pid" 2>/dev/null || true
program_pid=

grep -q "\"$prefix/share/orvo-studio/" "$scratch/trace" ||
    fail "no resource was read from the prefix"
if grep -E "\"($source|$build)/" "$scratch/trace" | grep -v ENOENT; then
    fail "the installed program reached into the source or build tree"
fi
# The helper programs the exports run are found beside the program.
"$prefix/bin/clipwright" >/dev/null 2>&1 || [ $? -ne 127 ] || fail "clipwright does not run"
"$prefix/bin/ovswf" >/dev/null 2>&1 || [ $? -ne 127 ] || fail "ovswf does not run"
echo "installed program opened $album from $prefix"
