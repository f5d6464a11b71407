#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60): `bash scripts/fuzz.sh 3600` runs each for an hour,
# `bash scripts/fuzz.sh 600 scenario` only fuzz_scenario. New inputs collect
# in build-fuzz/corpus/<target>, next to the seeds in fuzz/corpus/<target>;
# an input that crashes is saved in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(scenario levellines boxtext)

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[[ -x $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer
mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    log=build-fuzz/fuzz_$target.log
    if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" \
        "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz: fuzz_$target failed; the input is in build-fuzz/crashes/" >&2
        exit 1
    fi
    runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
    echo "fuzz: fuzz_$target: $runs runs in $seconds s, no failure"
done
