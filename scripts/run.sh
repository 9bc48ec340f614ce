#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvane.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/morvane ]; then
    exec build/bin/morvane "$@"
else
    echo "Built everything in build/bin; the morvane program is not part of this build yet."
fi
