#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # No desktop session (a server or a container): run on a virtual display instead.
    echo "No display found: starting Morvane on a virtual X display (xvfb-run)."
    exec xvfb-run -a build/bin/morvane "$@"
fi
exec build/bin/morvane "$@"
