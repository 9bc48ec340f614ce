#!/usr/bin/env bash
# Shows that test functions do not depend on one another: every function of each test program
# runs alone, and then all of them run in reverse order, each run in a sandbox of its own.
#   tools/check_test_order.sh BUILD_DIR [tst_name ...]
# Without names, every tst_* program in BUILD_DIR/bin is checked. Exit code 1 when any run fails.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR [tst_name ...]}" && pwd)"; shift
runner="$here/tests/run-isolated.sh"
if [ $# -gt 0 ]; then names=("$@"); else
    names=(); for f in "$build"/bin/tst_*; do [ -x "$f" ] && names+=("$(basename "$f")"); done
fi
failed=0
for name in "${names[@]}"; do
    exe="$build/bin/$name"
    mapfile -t functions < <("$runner" "$exe" -functions 2>/dev/null | sed -n 's/()$//p')
    if [ ${#functions[@]} -eq 0 ]; then echo "FAIL $name: lists no functions"; failed=1; continue; fi
    for fn in "${functions[@]}"; do
        if ! "$runner" "$exe" "$fn" >/tmp/check_test_order.$$ 2>&1; then
            echo "FAIL $name $fn (alone)"; tail -20 /tmp/check_test_order.$$; failed=1
        fi
    done
    reversed=(); for ((i=${#functions[@]}-1; i>=0; i--)); do reversed+=("${functions[i]}"); done
    if "$runner" "$exe" "${reversed[@]}" >/tmp/check_test_order.$$ 2>&1; then
        echo "ok   $name: ${#functions[@]} functions alone and in reverse order"
    else
        echo "FAIL $name (reverse order)"; tail -20 /tmp/check_test_order.$$; failed=1
    fi
done
rm -f /tmp/check_test_order.$$
exit $failed
