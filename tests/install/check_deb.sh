#!/usr/bin/env bash
# Builds the .deb with CPack and checks it: the control file depends on run-time packages only,
# and the package holds the installed tree under /usr.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build="$1"
out=$(mktemp -d "${TMPDIR:-/tmp}/morvane-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null) || fail "cpack"
deb=$(ls "$out"/morvane_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no morvane_*.deb was made"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt5webkit5 libqt5widgets5 libqt5network5 libqt5sql5 liblz4-1 libsqlcipher0 libsodium23; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed"
done
if grep -q -- '-dev\b' <<<"$depends"; then fail "Depends names a -dev package"; fi
if grep -q 'libkvs\|libKVS' <<<"$depends"; then fail "Depends names the private libKVS"; fi

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/morvane ./usr/lib/morvane/morvane ./usr/lib/morvane/libKVS.so ./usr/lib/morvane/ui.data \
    ./usr/lib/morvane/morvane.ini ./usr/lib/morvane/morvane-proxy ./usr/lib/morvane/lng/en/language.lng ./usr/share/applications/morvane.desktop \
    ./usr/share/icons/hicolor/256x256/apps/morvane.png ./usr/share/metainfo/io.github.morvane.Morvane.metainfo.xml; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -q 'tst_\|bench_\|\.a$\|/include/' <<<"$contents"; then fail "the package holds build-only files"; fi
echo "package $(basename "$deb"): ok"
