#!/usr/bin/env bash
# Disk image saving: the scan-mode page's copy of a whole 2 GiB dynamic VHD into a flat image,
# against qemu-img convert -O raw of the same VHD.
#   bench/disk_image_save.sh [WORKDIR]        (default WORKDIR: build/bench-data-image)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe) a 2 GiB raw disk: an MBR
# with one ext4 partition from 1 MiB to the end, about half full of pseudo-random files, the
# rest free space that reads as zeros; converts it with qemu-img to a dynamic VHD (force_size,
# so its disk is exactly 2 GiB). Then, with a warm page cache, best of three runs each, the
# two jobs taking turns:
#   ours      disk-image-save IMAGE OUTDIR: the first page's and the scan-mode page's logic,
#             "Save Disk Image" as a click starts it (free-space probe, 5 MiB pieces, status
#             lines), written into OUTDIR
#   qemu-img  qemu-img convert -f vpc -O raw IMAGE OUTDIR/qemu.raw
# Both outputs are compared with the raw disk after the first run. Target: ours not slower
# than qemu-img (the ratio qemu-img / ours at 1.00x or above).
# BENCH_RUNS=N changes the best of 3. BUILD_DIR=path takes dh_core from another release build
# (default: build/release, configured and built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=disk_image_save
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-data-image}"
build="${BUILD_DIR:-$repo/build/release}"
readonly kDiskBytes=$((2 * 1024 * 1024 * 1024))
readonly kRuns="${BENCH_RUNS:-3}"

for tool in sfdisk mke2fs qemu-img perl cmp g++; do
    command -v "$tool" >/dev/null || { echo "disk_image_save: $tool is missing" >&2; exit 1; }
done

# --- the driver: the core's saving logic, linked against the release core library ---------------

if [[ ! -f "$build/src/libdh_core.a" ]]; then
    if [[ -n "${BUILD_DIR:-}" ]]; then
        echo "disk_image_save: no $build/src/libdh_core.a" >&2
        exit 1
    fi
    echo "disk_image_save: building the release core"
    (cd "$repo" && cmake --preset release >/dev/null && cmake --build --preset release --target dh_core)
fi
driver="$build/bench/disk-image-save"
mkdir -p "$(dirname "$driver")"
if [[ ! -x "$driver" || "$driver" -ot "$build/src/libdh_core.a" || "$driver" -ot "$repo/bench/disk_image_save_driver.cpp" ]]; then
    g++ -std=c++20 -O2 -DNDEBUG -I"$repo/src" "$repo/bench/disk_image_save_driver.cpp" \
        "$build/src/libdh_core.a" -lboost_regex -licui18n -licuuc -licudata -lcrypto -pthread -o "$driver"
fi

# --- the disk and its container --------------------------------------------------------------

raw="$workdir/disk.raw"
vhd="$workdir/disk.vhd"
make_disk() {
    rm -rf "$workdir"
    mkdir -p "$workdir"
    local tree="$workdir/tree"
    mkdir -p "$tree"
    echo "disk_image_save: making the 2 GiB disk in $workdir"
    # About 1 GiB of files: large, medium and small, sizes off block edges.
    perl - "$tree" <<'PERL'
use strict; use warnings;
my $root = shift;
open(my $rnd, '<:raw', '/dev/urandom') or die "urandom: $!";
sub put {
    my ($path, $bytes) = @_;
    open(my $out, '>:raw', $path) or die "$path: $!";
    while ($bytes > 0) {
        my $take = $bytes > (1 << 20) ? (1 << 20) : $bytes;
        read($rnd, my $buf, $take) == $take or die "urandom short read";
        print $out $buf;
        $bytes -= $take;
    }
    close $out;
}
my @plan = ([8, 64 << 20, 'large'], [48, 8 << 20, 'medium'], [400, 256 << 10, 'small']);
for my $p (@plan) {
    my ($count, $size, $dir) = @$p;
    mkdir "$root/$dir";
    for my $i (1 .. $count) { put("$root/$dir/f$i.bin", $size - ($i * 4093) % ($size / 4)); }
}
PERL
    truncate -s "$kDiskBytes" "$raw"
    printf 'label: dos\nlabel-id: 0x4448b0b2\n\nstart=2048, type=83\n' |
        sfdisk --no-reread --no-tell-kernel -q "$raw"
    mke2fs -q -F -t ext4 -b 4096 -E offset=$((2048 * 512)) -L IMAGE -d "$tree" "$raw" \
        $(((kDiskBytes - 2048 * 512) / 4096))
    rm -rf "$tree"
    qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$raw" "$vhd"
    printf '%s\n' "$recipe_hash" > "$workdir/STAMP"
}

recipe_hash="$(declare -f make_disk | sha256sum | cut -d' ' -f1)"
if [[ ! -f "$workdir/STAMP" || "$(cat "$workdir/STAMP")" != "$recipe_hash" ]]; then
    make_disk
fi

# --- timing ------------------------------------------------------------------------------------

out="$workdir/out"
now_ns() { date +%s%N; }
time_once() {  # time_once FUNCTION: wall time of one run in ns, into a fresh OUTDIR
    rm -rf "$out" && mkdir -p "$out"
    sync
    local start end
    start=$(now_ns)
    "$@" > /dev/null
    end=$(now_ns)
    echo $((end - start))
}
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

ours() { "$driver" "$vhd" "$out"; }
qemu() { qemu-img convert -f vpc -O raw "$vhd" "$out/qemu.raw"; }

echo "disk_image_save: driver $driver (core of $build)"
echo "disk_image_save: checking both copies once (and warming the page cache)"
rm -rf "$out" && mkdir -p "$out"
copy="$(ours)"
qemu
for f in "$copy" "$out/qemu.raw"; do
    if ! cmp -s "$f" "$raw"; then
        echo "disk_image_save: $f differs from the raw disk" >&2
        exit 1
    fi
done
echo "disk_image_save: $(basename "$copy") and qemu.raw both equal the raw disk"

# The two jobs take turns, so that a machine whose load changes meanwhile weighs on both.
ours_best="" qemu_best=""
for _ in $(seq "$kRuns"); do
    t=$(time_once ours)
    if [[ -z "$ours_best" || $t -lt $ours_best ]]; then ours_best=$t; fi
    t=$(time_once qemu)
    if [[ -z "$qemu_best" || $t -lt $qemu_best ]]; then qemu_best=$t; fi
done
ours_s=$(seconds "$ours_best")
qemu_s=$(seconds "$qemu_best")
rm -rf "$out"
ratio=$(awk -v o="$ours_s" -v q="$qemu_s" 'BEGIN { printf "%.2f", q / o }')
printf '\n%-22s %9s %8s %11s %16s\n' job "VHD MiB" "ours s" "qemu-img s" "qemu-img / ours"
printf '%-22s %9s %8s %11s %15sx\n' "2 GiB dynamic VHD" "$(( $(stat -c %s "$vhd") / 1024 / 1024 ))" "$ours_s" "$qemu_s" "$ratio"
start=$(now_ns)
cat "$vhd" > /dev/null
read_s=$(seconds $(( $(now_ns) - start )))
rm -rf "$out" && mkdir -p "$out"
report_row "save a 2 GiB dynamic VHD as a flat image" "$ours_s" "qemu-img convert" "$qemu_s" "$read_s" \
    "$(peak_kib "$driver" "$vhd" "$out")"
rm -rf "$out"
echo
echo "qemu-img / ours: qemu-img's time over ours (above 1.00x = ours is faster)"
if awk -v r="$ratio" 'BEGIN { exit !(r < 1) }'; then
    echo "target missed: disk image saving slower than qemu-img"
else
    echo "target met: disk image saving not slower than qemu-img"
fi
