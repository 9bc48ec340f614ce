#!/usr/bin/env bash
# Runs one page check with the tools scripts/install-deps.sh puts into tools/lint/node_modules:
#   run-lint.sh SOURCE_DIR eslint|html|units
# Exits 77 (skipped) when node or the tools are missing.
set -uo pipefail
src="$1"
what="$2"
bin="$src/tools/lint/node_modules/.bin"
command -v node >/dev/null || { echo "node is not installed"; exit 77; }
cd "$src"
case "$what" in
eslint)
    [ -x "$bin/eslint" ] || { echo "eslint is not installed (scripts/install-deps.sh)"; exit 77; }
    exec "$bin/eslint" --config tools/lint/eslint.config.js --max-warnings 0 ui/js tests/pagescript
    ;;
html)
    [ -x "$bin/html-validate" ] || { echo "html-validate is not installed (scripts/install-deps.sh)"; exit 77; }
    exec "$bin/html-validate" --config tools/lint/htmlvalidate.json ui/*.html
    ;;
units)
    exec node --test tests/pagescript/
    ;;
esac
echo "unknown check: $what"
exit 2
