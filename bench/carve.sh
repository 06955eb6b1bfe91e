#!/usr/bin/env bash
# Carving a 1 GiB raw image with the default signature list, against a sequential read (cat),
# foremost and PhotoRec on the same image with a warm page cache.
#   bench/carve.sh [WORKDIR]        (default WORKDIR: build/bench-carve)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe) a 1 GiB image of
# pseudo-random bytes with the carve fixture's media files written at sector boundaries every
# 4 MiB, so every job has real files to find and nothing cheaper to read. Then, after one run
# of each to warm the page cache, each job runs BENCH_RUNS times (default 3) and the best
# time counts. Finding the files and writing them are timed apart, because the engine saves
# a file without a known end up to its type's approximate size (about 1.5 GiB for this
# image), far more than tools that parse each format write:
#   carve-list      harbor-probe carve --kind raw IMAGE --no-save   (finds and lists)
#   cat             cat IMAGE > /dev/null
#   foremost-audit  foremost -w -q -t all -i IMAGE -o OUT           (finds, writes only its audit)
#   carve-save      harbor-probe carve --kind raw IMAGE --save OUT  (finds and saves every file)
#   foremost        foremost -q -t all -i IMAGE -o OUT              (headers at sector starts only)
#   photorec        photorec /log /d OUT /cmd IMAGE search          (skipped when not installed)
# Targets: the carve within 1.5x the time of cat, and faster than foremost and PhotoRec.
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe,
# built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=carve
source "$repo/bench/lib.sh"
workdir="$(realpath -m -- "${1:-$repo/build/bench-carve}")"
readonly kImageBytes=$((1024 * 1024 * 1024))
readonly kRuns="${BENCH_RUNS:-3}"
readonly kTarget=1.5

need_tools openssl foremost
find_probe

# --- the image ---------------------------------------------------------------------------------

image="$workdir/image.raw"
make_image() {
    rm -rf "$workdir"
    mkdir -p "$workdir"
    echo "carve: making the 1 GiB image in $workdir"
    bash "$repo/tests/fixtures/make-carve-images.sh" "$workdir/fixtures" >/dev/null
    local files="$workdir/fixtures/carve"
    [[ -f "$files/carve.files.tsv" ]] || { echo "carve: the carve fixtures could not be made" >&2; exit 1; }
    # Pseudo-random bytes at memory speed: AES-CTR of zeros under a fixed key.
    head -c "$kImageBytes" /dev/zero |
        openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 > "$image"
    # The fixture image's aligned files, one every 4 MiB in turn.
    local -a placed=()
    local name ext offset size _
    while IFS=$'\t' read -r name ext offset size _ aligned _; do
        [[ "$aligned" == 1 ]] && placed+=("$offset:$size")
    done < "$files/carve.files.tsv"
    local at=$((1024 * 1024)) i=0
    while (( at + 65536 < kImageBytes )); do
        IFS=: read -r offset size <<< "${placed[$((i % ${#placed[@]}))]}"
        dd if="$files/carve.raw" of="$image" bs=512 skip=$((offset / 512)) seek=$((at / 512)) \
            count=$(((size + 511) / 512)) conv=notrunc status=none
        at=$((at + 4 * 1024 * 1024))
        i=$((i + 1))
    done
    printf '%s\n' "$recipe_hash" > "$workdir/STAMP"
}

recipe_hash="$(declare -f make_image | sha256sum | cut -d' ' -f1)"
if [[ ! -f "$workdir/STAMP" || "$(cat "$workdir/STAMP")" != "$recipe_hash" ]]; then
    make_image
fi

# --- timing ------------------------------------------------------------------------------------

out="$workdir/out"
run_carve-list() { "$probe" carve --kind raw "$image" --no-save > "$workdir/carve.txt"; }
run_cat() { cat "$image" > /dev/null; }
run_foremost-audit() { rm -rf "$out"; foremost -w -q -t all -i "$image" -o "$out" > /dev/null 2>&1; }
run_carve-save() { rm -rf "$out"; "$probe" carve --kind raw "$image" --save "$out" > /dev/null; }
run_foremost() { rm -rf "$out"; foremost -q -t all -i "$image" -o "$out" > /dev/null 2>&1; }
run_photorec() { rm -rf "$out"; mkdir -p "$out"; photorec /log /d "$out/r" /cmd "$image" search > /dev/null 2>&1 || true; }

jobs=(carve-list cat foremost-audit carve-save foremost)
if command -v photorec > /dev/null; then jobs+=(photorec); else echo "carve: photorec is not installed; its row is left out"; fi
for job in "${jobs[@]}"; do "run_$job"; done  # warm the cache (and check each job runs)
found=$(wc -l < "$workdir/carve.txt")

declare -A secs
for job in "${jobs[@]}"; do secs[$job]=$(best_of "run_$job"); done
rm -rf "$out"

ratio() {  # ratio LABEL NUMERATOR DENOMINATOR TARGET
    awk -v a="${secs[$2]}" -v b="${secs[$3]}" -v l="$1" -v t="$4" 'BEGIN { printf "  %-28s %6.2fx  (target %s)\n", l, a / b, t }'
}
printf 'carve: 1 GiB, %s files found, best of %s runs\n' "$found" "$kRuns"
for job in "${jobs[@]}"; do printf '  %-16s %8s s\n' "$job" "${secs[$job]}"; done
ratio "carve-list / cat" carve-list cat "<= $kTarget"
ratio "foremost-audit / carve-list" foremost-audit carve-list "> 1"
ratio "foremost / carve-save" foremost carve-save "> 1"
[[ -n "${secs[photorec]:-}" ]] && ratio "photorec / carve-save" photorec carve-save "> 1"
peak="$(peak_kib "$probe" carve --kind raw "$image" --no-save)"
report_row "carve 1 GiB, default list, find only" "${secs[carve-list]}" "foremost -w -q" "${secs[foremost-audit]}" \
    "${secs[cat]}" "$peak"
report_row "carve 1 GiB, default list, find and save" "${secs[carve-save]}" "foremost -q" "${secs[foremost]}" \
    "${secs[cat]}" "$peak"
[[ -n "${secs[photorec]:-}" ]] && report_row "carve 1 GiB, find and save (against PhotoRec)" "${secs[carve-save]}" \
    photorec "${secs[photorec]}" "${secs[cat]}" "$peak"
exit 0
