#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j2
# Figures of the storage dialects (s3 through the object gateway, kvs through the reference
# server); a failed transfer fails the run.
./bin/bench_s3
