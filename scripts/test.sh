#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests.
#   scripts/test.sh                  what CI runs: the whole suite in build/ (MORVANE_WERROR=ON in
#                                    the environment makes our warnings errors)
#   scripts/test.sh --all            the whole suite, then the sanitizer build (build-sanitize/:
#                                    clang, AddressSanitizer + UndefinedBehaviorSanitizer) runs the
#                                    core and sync test programs and every fuzz target over its corpus
#   scripts/test.sh --sanitize       the whole suite in build-sanitize/ under the sanitizers
#   scripts/test.sh --sanitize-core  the sanitizer part of --all only
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:---plain}"
scripts/install-deps.sh

# The test programs of the core library and the sync engine (no web views).
core_tests='^(tst_cipher|tst_cli|tst_import|tst_kvs|tst_lng|tst_log|tst_options|tst_password|tst_reports|tst_sigv4|tst_sqldriver|tst_sync|tst_syncmerge|tst_vault|tst_vaultfiles|tst_vaultkey|tst_vaultsafety|fuzz_.*_corpus)$'

sanitize() {
    local build=build-sanitize
    if [ ! -f "$build/CMakeCache.txt" ]; then
        CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DMORVANE_SANITIZE=ON -DMORVANE_FUZZ=ON >/dev/null
    fi
    # Reports of our code end the test; QtWebKit's own leaks are suppressed (tests/sanitizer/).
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
    if [ "$1" = core ]; then
        cmake --build "$build" -j2 --target morvane-cli tst_cipher tst_cli tst_import tst_kvs tst_lng tst_log \
            tst_options tst_password tst_reports tst_sigv4 tst_sqldriver tst_sync tst_syncmerge tst_vault \
            tst_vaultfiles tst_vaultkey tst_vaultsafety fuzz_csv fuzz_import_csv fuzz_import_mrve fuzz_kvs_xml \
            fuzz_object_body fuzz_version fuzz_lng
        (cd "$build" && ctest --output-on-failure -j2 -R "$core_tests")
    else
        cmake --build "$build" -j2
        (cd "$build" && ctest --output-on-failure -j2)
    fi
}

case "$mode" in
--all | --plain)
    MORVANE_WERROR="${MORVANE_WERROR:-OFF}" scripts/build.sh
    (cd build && ctest --output-on-failure -j2)
    [ "$mode" = --plain ] || sanitize core
    ;;
--sanitize) sanitize all ;;
--sanitize-core) sanitize core ;;
*)
    echo "usage: scripts/test.sh [--plain | --all | --sanitize | --sanitize-core]" >&2
    exit 64
    ;;
esac
