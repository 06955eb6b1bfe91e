#!/usr/bin/env bash
# Runs the wizard's random-press test under the thread sanitizer with many seeds, then the
# whole GUI suite once under it. Usage:
#   tests/chaos/run-chaos.sh [FIRST_SEED [BATCHES [SEEDS_PER_BATCH]]]
# Defaults: seed 1, 10 batches of 20 seeds each (every case runs each seed). A batch that
# fails prints its seed range; DH_CHAOS_SEED=<seed> DH_CHAOS_ROUNDS=1 repeats one run exactly.
# Builds with -j 4 (the sanitizer build needs much memory). Set CHAOS_SKIP_SUITE=1 to run only
# the random presses.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
first=${1:-1}
batches=${2:-10}
per=${3:-20}
cd "$root"
cmake --preset tsan >/dev/null
if [[ ${CHAOS_SKIP_SUITE:-0} == 1 ]]; then
    cmake --build --preset tsan -j 4 --target dh_ui_tests
else
    cmake --build --preset tsan -j 4
fi
build="$root/build/tsan"
fixtures="$build/fixtures"
[[ -f $fixtures/STAMP || -f $fixtures/MISSING ]] || bash tests/fixtures/make-images.sh "$fixtures"
export DH_FIXTURES_DIR="$fixtures" QT_QPA_PLATFORM=offscreen
# Stop at the first report, with both stacks of a lock-order inversion.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/chaos/tsan.supp ${TSAN_OPTIONS:-}"
failed=0
for ((b = 0; b < batches; ++b)); do
    seed=$((first + b * per))
    echo "chaos: seeds $seed..$((seed + per - 1))"
    if ! DH_CHAOS_SEED=$seed DH_CHAOS_ROUNDS=$per "$build/tests/dh_ui_tests" \
            --gtest_filter='Jobs/WizardChaos.*' > "$build/chaos-$seed.log" 2>&1; then
        echo "chaos: FAILED in seeds $seed..$((seed + per - 1)); see $build/chaos-$seed.log"
        grep -E 'WARNING: ThreadSanitizer|Failure|seed' "$build/chaos-$seed.log" | head -20
        failed=1
    fi
done
if [[ ${CHAOS_SKIP_SUITE:-0} != 1 ]]; then
    echo "chaos: the whole GUI suite under the thread sanitizer"
    # ctest makes every fixture set the GUI tests need first.
    if ! ctest --preset tsan -L gui -j 4 --timeout 900 > "$build/chaos-suite.log" 2>&1; then
        echo "chaos: the GUI suite FAILED under the thread sanitizer; see $build/chaos-suite.log"
        grep -E 'WARNING: ThreadSanitizer|Failed|Timeout' "$build/chaos-suite.log" | head -20
        failed=1
    fi
fi
[[ $failed == 0 ]] && echo "chaos: no race, no hang, every run ended after Exit"
exit $failed
