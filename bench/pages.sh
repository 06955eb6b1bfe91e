#!/usr/bin/env bash
# The pages' list and tree work (check all, a folder filled with icons, deleting many
# siblings) as time per row; see bench/pages_driver.cpp.
#   bench/pages.sh [BUILDDIR]     (default BUILDDIR: build/release)
# Builds the driver with the release preset when BUILDDIR has none. BENCH_RUNS=N changes the
# best of 3.
set -euo pipefail
export LC_ALL=C

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/release}"
runs="${BENCH_RUNS:-3}"

if [[ ! -f "$build/build.ninja" ]]; then
    (cd "$repo" && cmake --preset release >/dev/null)
fi
cmake --build "$build" --target pages-bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/pages-bench" "$runs"
