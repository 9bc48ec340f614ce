#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a user would get: the private folder
# with everything the program runs with, the links in bin, the menu entry, icons and metainfo
# (both validated), and the installed program starting on its login page under a virtual display.
# Usage: check_install.sh BUILD_DIR ARTIFACT_DIR
set -euo pipefail
build="$1"
artifacts="$2"
stage=$(mktemp -d "${TMPDIR:-/tmp}/morvane-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"

# The exact tree: nothing of the build besides these.
expected=$(cat <<'LIST'
bin/morvane
bin/morvane-cli
lib/morvane/libKVS.so
lib/morvane/lng/de/language.lng
lib/morvane/lng/de/samples.data
lib/morvane/lng/en/language.lng
lib/morvane/lng/en/samples.data
lib/morvane/lng/zh
lib/morvane/lng/zh-CN/language.lng
lib/morvane/lng/zh-CN/samples.data
lib/morvane/morvane
lib/morvane/morvane-cli
lib/morvane/morvane-proxy
lib/morvane/morvane.ini
lib/morvane/ui.data
share/applications/morvane.desktop
share/icons/hicolor/128x128/apps/morvane.png
share/icons/hicolor/16x16/apps/morvane.png
share/icons/hicolor/24x24/apps/morvane.png
share/icons/hicolor/256x256/apps/morvane.png
share/icons/hicolor/32x32/apps/morvane.png
share/icons/hicolor/48x48/apps/morvane.png
share/icons/hicolor/64x64/apps/morvane.png
share/metainfo/io.github.morvane.Morvane.metainfo.xml
LIST
)
if [ ! -e "$build/bin/morvane-cli" ]; then
    expected=$(grep -v morvane-cli <<<"$expected")
fi
actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
    fail "installed tree differs from the expected one"
fi
[ "$(readlink "$root/bin/morvane")" = "../lib/morvane/morvane" ] || fail "bin/morvane is not a link to the private folder"
[ "$(readlink "$root/lib/morvane/lng/zh")" = "zh-CN" ] || fail "lng/zh is not an alias of zh-CN"
readelf -d "$root/lib/morvane/morvane" | grep -q 'R\(UN\)\?PATH.*\[\$ORIGIN\]' || fail "the program does not look for libKVS beside itself"
if readelf -d "$root/lib/morvane/morvane" | grep -q "$build"; then fail "the installed program still points into the build folder"; fi

desktop-file-validate "$root/share/applications/morvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/share/metainfo/io.github.morvane.Morvane.metainfo.xml" || fail "appstreamcli validate"

# The installed program, started through its link in bin with the installed morvane.ini (no
# test deployment file), must reach its login window: a missing ui.data, language file or
# deployment setting would show a message box or end the program instead.
unset MORVANE_DEPLOY
export QT_QPA_PLATFORM=xcb
mkdir -p "$artifacts"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -u
    "$1" & pid=$!
    title=""
    for _ in $(seq 1 100); do
        sleep 0.2
        kill -0 $pid 2>/dev/null || { echo "the installed program ended early" >&2; exit 1; }
        title=$(xwininfo -root -tree | grep -o "\"[^\"]*\": (\"morvane\" \"[^\"]*\")" | head -n 1)
        [ -n "$title" ] && break
    done
    sleep 1
    xwd -root -silent > "$2/installed-login.xwd" 2>/dev/null || true
    kill $pid; wait $pid 2>/dev/null
    [ -n "$title" ] || { echo "no window of the installed program appeared" >&2; exit 1; }
    echo "window: $title"
    case "$title" in *ReInstall*) echo "the program could not find ui.data" >&2; exit 1;; esac
' _ "$root/bin/morvane" "$artifacts" || fail "the installed program did not show its login window"
if command -v convert >/dev/null && [ -s "$artifacts/installed-login.xwd" ]; then
    convert "xwd:$artifacts/installed-login.xwd" "$artifacts/installed-login.png" 2>/dev/null && rm -f "$artifacts/installed-login.xwd"
fi
echo "install tree, menu entry, metainfo and start-up of the installed program: ok"
