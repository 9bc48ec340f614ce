#!/usr/bin/env bash
# Configures and builds everything into ./build (the program, libKVS, the tests, ui.data).
# MORVANE_WERROR=ON in the environment makes warnings of
# our own code errors, with -Wshadow -Wnon-virtual-dtor -Wold-style-cast on top of -Wall -Wextra.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR="${MORVANE_WERROR:-OFF}" >/dev/null
cmake --build build -j2
