#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan + UBSan) and runs each on
# its seeds (fuzz/seeds/<target>/*.xz, unpacked; fuzz_volume_scan's once per mode) and on what
# earlier runs kept in build/fuzz/corpus/<target>/.
#   fuzz/run-campaign.sh [--seconds N] [--forks F] [--no-build] [TARGET...]
# The default is the campaign: 1800 s per target with one fork per core. CI runs a smoke pass
# of a few seconds per target. A crash, leak, timeout or out-of-memory input is kept in
# build/fuzz/findings/<target>/ and makes the script fail at the end.
set -euo pipefail
export LC_ALL=C
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
seconds=1800
forks="$(nproc)"
targets=()
build=1
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --forks) forks="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) targets+=("$1"); shift ;;
    esac
done

if [ "$build" = 1 ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$(nproc)" >/dev/null
fi
bin="$repo/build/fuzz/fuzz"
if [ ${#targets[@]} -eq 0 ]; then
    for t in "$bin"/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi

failed=()
for target in "${targets[@]}"; do
    corpus="$repo/build/fuzz/corpus/$target"
    findings="$repo/build/fuzz/findings/$target"
    mkdir -p "$corpus" "$findings"
    for seed in "$repo/fuzz/seeds/$target"/*.xz; do
        [ -f "$seed" ] || continue
        name="$(basename "$seed" .xz)"
        if [ "$target" = fuzz_volume_scan ]; then
            # The last byte picks the file system and the mode (see the target).
            case "$name" in
            hfsplus) kind=1 ;; ntfs) kind=2 ;; fat16) kind=3 ;; fat32) kind=4 ;; exfat) kind=5 ;; ext*) kind=6 ;; *) kind=0 ;;
            esac
            for mode in 0 1 2; do
                out="$corpus/seed-$name-$mode"
                [ -f "$out" ] && continue
                xz -dc "$seed" > "$out"
                printf "\\x$(printf %02x $((kind * 4 + mode)))" >> "$out"
            done
        else
            [ -f "$corpus/seed-$name" ] || xz -dc "$seed" > "$corpus/seed-$name"
        fi
    done
    echo "== $target: ${seconds}s, $forks fork(s)"
    log="$repo/build/fuzz/$target.log"
    set +e
    if [ "$forks" -gt 1 ]; then
        "$bin/$target" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" "$corpus" > "$log" 2>&1
    else
        "$bin/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" "$corpus" > "$log" 2>&1
    fi
    set -e
    grep -E '^Done [0-9]+ runs|fuzzed for' "$log" | tail -1 || true
    if compgen -G "$findings/*" >/dev/null; then
        echo "   findings: $(ls "$findings" | tr '\n' ' ')"
        failed+=("$target")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (build/fuzz/findings/)"
    exit 1
fi
echo "fuzz: no findings"
