#!/usr/bin/env bash
# The deep volume scan against cat, on the same 4 GiB raw disk with a warm page cache.
#   bench/deep_scan.sh [WORKDIR]        (default WORKDIR: build/bench-deep)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe) a 4 GiB raw disk, 60% of it
# pseudo-random data in 64 MiB stretches and the rest holes (a used disk's image), with an MBR
# with an NTFS, an exFAT and an ext4 partition written by the real tools, so the scan has
# volumes to find. Then, after one run of each to warm the page cache, each job runs BENCH_RUNS times
# (default 3) and the best time counts:
#   deep scan  harbor-probe volumes --kind raw --deep --no-skip DISK > /dev/null
#   cat        cat DISK > /dev/null
# --no-skip makes the scan read and test every sector; with skipping it would jump over the
# volumes it finds and read less than cat does.
# Target: the deep scan as fast as cat (1.0x) or better.
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe,
# built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=deep_scan
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-deep}"
readonly kDiskBytes=$((4096 * 1024 * 1024))
readonly kRuns="${BENCH_RUNS:-3}"
readonly kTarget=1.0

need_tools sfdisk mkntfs mkfs.exfat mke2fs openssl

find_probe

# --- the disk ----------------------------------------------------------------------------------

disk="$workdir/disk.raw"
make_disk() {
    rm -rf "$workdir"
    mkdir -p "$workdir"
    echo "deep_scan: making the 4 GiB disk in $workdir"
    # Pseudo-random bytes at memory speed (AES-CTR of zeros under a fixed key) in three of
    # every five 64 MiB stretches; the other two stay holes.
    truncate -s "$kDiskBytes" "$disk"
    local stretch
    for stretch in $(seq 0 $((kDiskBytes / (64 << 20) - 1))); do
        (( stretch % 5 < 3 )) || continue
        head -c $((64 << 20)) /dev/zero |
            openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv "$(printf '%032x' "$stretch")" |
            dd of="$disk" bs=1M seek=$((stretch * 64)) conv=notrunc status=none
    done
    printf 'label: dos\nlabel-id: 0x4448b0d5\nunit: sectors\n\n%s\n%s\n%s\n' \
        'start=2048, size=1048576, type=7' \
        'start=1050624, size=524288, type=7' \
        'start=1574912, size=524288, type=83' |
        sfdisk --no-reread --no-tell-kernel -q "$disk"
    local part="$workdir/part.img"
    truncate -s $((1048576 * 512)) "$part"
    mkntfs -Q -F -q -s 512 -p 2048 -H 255 -S 63 -L BENCHNTFS "$part" >/dev/null 2>&1
    dd if="$part" of="$disk" bs=1M oflag=seek_bytes seek=$((2048 * 512)) conv=notrunc status=none
    rm -f "$part" && truncate -s $((524288 * 512)) "$part"
    mkfs.exfat -L BENCHEXFAT "$part" >/dev/null
    dd if="$part" of="$disk" bs=1M oflag=seek_bytes seek=$((1050624 * 512)) conv=notrunc status=none
    mke2fs -q -F -t ext4 -E offset=$((1574912 * 512)) -L BENCHEXT "$disk" $((524288 / 8))
    rm -f "$part"
    printf '%s\n' "$recipe_hash" > "$workdir/STAMP"
}

recipe_hash="$(declare -f make_disk | sha256sum | cut -d' ' -f1)"
if [[ ! -f "$workdir/STAMP" || "$(cat "$workdir/STAMP")" != "$recipe_hash" ]]; then
    make_disk
fi

# --- timing ------------------------------------------------------------------------------------

scan() { "$probe" volumes --kind raw --deep --no-skip "$disk" > /dev/null; }
cat_disk() { cat "$disk" > /dev/null; }

echo "deep_scan: harbor-probe $probe ($(date -r "$probe" '+%Y-%m-%d %H:%M'))"
echo "deep_scan: the volumes found (and the page cache warmed):"
"$probe" volumes --kind raw --deep --no-skip "$disk" | sed 's/^/    /'
cat_disk

scan_s=$(best_of scan)
cat_s=$(best_of cat_disk)
mib=$((kDiskBytes / 1024 / 1024))
read -r ratio scan_rate cat_rate <<< "$(awk -v s="$scan_s" -v c="$cat_s" -v m="$mib" \
    'BEGIN { printf "%.2f %.0f %.0f", c / s, m / s, m / c }')"
printf '\n%-10s %8s %10s\n' job seconds "MiB/s"
printf '%-10s %8s %10s\n' "deep scan" "$scan_s" "$scan_rate" "cat" "$cat_s" "$cat_rate"
printf '\ndeep scan speed / cat: %sx (best of %s runs over %s MiB)\n' "$ratio" "$kRuns" "$mib"
report_row "deep volume scan, 4 GiB raw disk (60% data)" "$scan_s" cat "$cat_s" "$cat_s" "$(peak_kib "$probe" volumes --kind raw --deep --no-skip "$disk")"
if awk -v r="$ratio" -v t="$kTarget" 'BEGIN { exit !(r < t) }'; then
    echo "target missed: deep scan below ${kTarget}x cat's speed"
else
    echo "target met: deep scan at >= ${kTarget}x cat's speed"
fi
