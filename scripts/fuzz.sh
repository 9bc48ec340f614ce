#!/usr/bin/env bash
# Fuzzes every target of fuzz/ in turn for SECONDS each (default 60), one at a time and at the
# lowest priority, in the sanitizer build folder (build-sanitize: clang, libFuzzer, ASan + UBSan).
#   scripts/fuzz.sh [SECONDS] [TARGET...]     fuzz (all targets unless named)
#   scripts/fuzz.sh --corpus [TARGET...]      run each target once over its seed corpus and
#                                             regression inputs only (what CI runs)
# MORVANE_FUZZ_ARGS adds libFuzzer options (say -detect_leaks=0 to get past a known leak).
# A run grows its corpus in build-fuzz/corpus/<target> (seeded from fuzz/corpus/<target>) and
# writes what it finds to build-fuzz/findings/<target>/. Copy a finding into
# fuzz/regressions/<target>/ once it is fixed, and add it to the unit's test as a row.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
build="${MORVANE_FUZZ_BUILD:-$src/build-sanitize}"
targets_all=(fuzz_csv fuzz_import_mrve fuzz_import_csv fuzz_kvs_xml fuzz_object_body fuzz_version fuzz_lng)

mode=fuzz
seconds=60
if [ "${1:-}" = "--corpus" ]; then
    mode=corpus
    shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${targets_all[@]}")

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=ON \
        -DMORVANE_FUZZ=ON >/dev/null
fi
# MORVANE_FUZZ_NO_BUILD=1 runs the targets as they are built.
[ -n "${MORVANE_FUZZ_NO_BUILD:-}" ] || nice -n 19 cmake --build "$build" -j2 --target "${targets[@]}"

if [ "$mode" = corpus ]; then
    cd "$build"
    pattern="$(printf '%s_corpus|' "${targets[@]}")"
    exec ctest -L fuzz -R "^(${pattern%|})\$" --output-on-failure
fi

# UBSan reports end the run like a crash; LeakSanitizer stays on.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
summary=()
for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$corpus" "$findings"
    cp -n "$src/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    log="$build/findings/$t.log"
    echo "== $t: $seconds s (log: $log)"
    status=0
    # An input over 10 s or an allocation over 256 MiB is a finding like a crash.
    nice -n 19 "$src/tests/run-isolated.sh" "$build/bin/$t" -max_total_time="$seconds" \
        -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" ${MORVANE_FUZZ_ARGS:-} "$corpus" >"$log" 2>&1 || status=$?
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
    rate="$(grep -o 'exec/s: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
    cov="$(grep -o 'cov: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
    ft="$(grep -o 'ft: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
    units="$(ls "$corpus" | wc -l)"
    line="$t: exit $status, $execs runs, $rate exec/s, cov $cov, ft $ft, corpus $units"
    echo "$line"
    summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
