#!/usr/bin/env bash
# Runs one test executable in a sandbox of its own: a temporary HOME with its own XDG
# folders, so no test ever reads or writes the real user's settings, documents, log or
# autostart entries. The sandbox is removed afterwards.
set -u
exe="$1"; shift
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/morvane-test.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home/Documents" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export XDG_DOCUMENTS_DIR="$sandbox/home/Documents"
export QT_QPA_PLATFORM=offscreen
export MORVANE_DEPLOY="${MORVANE_TEST_DEPLOY:-$(dirname "$0")/data/morvane-test.ini}"
export MORVANE_TEST_SANDBOX="$sandbox"
# Pictures and other files left for a person to look at: the build's artifacts folder (the test
# programs lie in BUILD/bin) unless the caller names another.
export MORVANE_ARTIFACTS="${MORVANE_ARTIFACTS:-$(cd "$(dirname "$exe")/.." && pwd)/artifacts}"
cd "$sandbox" || exit 1
"$exe" "$@"
