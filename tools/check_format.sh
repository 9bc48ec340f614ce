#!/usr/bin/env bash
# The one-format check: every C++ file of the tree is as clang-format (.clang-format) writes it.
#   check_format.sh SOURCE_DIR               lists each file that differs; exit 1 when any does
#   check_format.sh --self-test SOURCE_DIR   plants a difference into a copy of a file and checks
#                                            that the check fails on it (and passes on the original
#                                            formatted copy)
# Exit 77 (skipped) when clang-format is not installed. `cmake --build build --target format`
# rewrites the files.
set -uo pipefail
self_test=0
if [ "${1:-}" = "--self-test" ]; then
    self_test=1
    shift
fi
src="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
command -v clang-format >/dev/null || { echo "clang-format is not installed: format check skipped"; exit 77; }

# The C++ sources of the tree (the same folders as the format target).
sources() {
    local dirs=()
    for d in common crypto vault sqldriver kvs sync webhost pages shell cli tests fuzz keyring browser proxy; do
        [ -d "$1/$d" ] && dirs+=("$1/$d")
    done
    find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort
}

# Prints the files under root that clang-format would change.
differing() {
    local root="$1" bad=0 f
    while IFS= read -r f; do
        if ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
            echo "${f#"$root"/} differs from .clang-format"
            bad=1
        fi
    done < <(sources "$root")
    return $bad
}

if [ $self_test -eq 1 ]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    cp "$src/.clang-format" "$work/"
    mkdir -p "$work/common"
    # A formatted file passes...
    cp "$src/common/ZNTLog.cpp" "$work/common/"
    (cd "$work" && clang-format -i common/ZNTLog.cpp)
    differing "$work" >/dev/null || { echo "self-test: a formatted file was reported"; exit 1; }
    # ...and the same file with one planted difference (a brace moved, spaces doubled) fails.
    printf 'int planted_difference(  int a ){return a;}\n' >>"$work/common/ZNTLog.cpp"
    if out="$(differing "$work")"; then
        echo "self-test: the planted difference was not found"
        exit 1
    fi
    echo "self-test: $out"
    exit 0
fi

differing "$src"
