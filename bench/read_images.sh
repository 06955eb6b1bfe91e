#!/usr/bin/env bash
# Reading a whole virtual disk: harbor-probe against qemu-img and cat, on the same 1 GiB disk.
#   bench/read_images.sh [WORKDIR]        (default WORKDIR: build/bench-data)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe) a 1 GiB raw disk: an MBR
# with one ext4 partition from 1 MiB to the end, about 70% full of pseudo-random files of
# mixed sizes, a few sparse files, and free space that reads as zeros; converts it with
# qemu-img to a dynamic VHD (force_size, so it has exactly the raw disk's size), a dynamic
# VDI and a monolithicSparse VMDK, whose unused blocks are holes. Each container is checked
# once against the raw disk (harbor-probe output compared byte for byte), which also warms
# the page cache; then each job runs three times and the best time counts:
#   ours      harbor-probe disk --kind K IMAGE > /dev/null
#   qemu-img  qemu-img convert -n -f FMT IMAGE --target-image-opts driver=null-co,size=N
#             (qemu-img cannot write to /dev/null, "Cannot grow device files", and a pipe
#             is not seekable; the null-co driver discards writes, the same job as > /dev/null)
#   cat       cat RAW > /dev/null, the raw disk's bytes at page-cache speed
#   cat IMAGE the container file itself, for scale (the containers hold no bytes for holes)
# Targets: the dynamic VHD at 0.9x the speed of cat of the raw disk or better, and never slower
# than qemu-img. The other rows are for comparison: on the raw disk qemu-img is faster because
# the host file is sparse and qemu-img skips its holes (SEEK_DATA), where we and cat read them.
# BENCH_RUNS=N changes the best of 3 (the times are a tenth of a second, so a busy machine is
# noisy; more runs steady them).
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe,
# built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=read_images
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-data}"
readonly kDiskBytes=$((1024 * 1024 * 1024))
readonly kRuns="${BENCH_RUNS:-3}"  # best of this many runs

need_tools sfdisk mke2fs qemu-img perl cmp

find_probe

# --- the disk and its containers -------------------------------------------------------------

raw="$workdir/disk.raw"
make_disk() {
    rm -rf "$workdir"
    mkdir -p "$workdir"
    local tree="$workdir/tree"
    mkdir -p "$tree"
    echo "read_images: making the 1 GiB disk in $workdir"
    # Sizes a file system holds: a few large files, many medium and small ones, and a crowd of
    # tiny ones (about 680 MiB in all), plus sparse files with data between holes.
    perl - "$tree" <<'PERL'
use strict; use warnings;
my $root = shift;
open(my $rnd, '<:raw', '/dev/urandom') or die "urandom: $!";
my $n = 0;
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
my @plan = ([4, 64 << 20, 'large'], [40, 8 << 20, 'medium'], [300, 256 << 10, 'small'],
            [2000, 4 << 10, 'tiny']);
for my $p (@plan) {
    my ($count, $size, $dir) = @$p;
    mkdir "$root/$dir";
    for my $i (1 .. $count) {
        my $sub = "$root/$dir/" . int($i / 100);
        mkdir $sub unless -d $sub;
        # Sizes vary a little, so files do not end on block edges.
        put("$sub/f$i.bin", $size - ($i * 4093) % ($size / 4));
    }
}
mkdir "$root/sparse";
for my $i (1 .. 2) {
    my $path = "$root/sparse/s$i.img";
    open(my $out, '>:raw', $path) or die "$path: $!";
    for my $k (0 .. 7) {  # 2 MiB of data every 8 MiB: 16 MiB of data in 64 MiB
        seek($out, $k * (8 << 20), 0);
        read($rnd, my $buf, 2 << 20);
        print $out $buf;
    }
    truncate($out, 64 << 20);
    close $out;
}
PERL
    truncate -s "$kDiskBytes" "$raw"
    printf 'label: dos\nlabel-id: 0x4448b0b1\n\nstart=2048, type=83\n' |
        sfdisk --no-reread --no-tell-kernel -q "$raw"
    mke2fs -q -F -t ext4 -b 4096 -E offset=$((2048 * 512)) -L BENCH -d "$tree" "$raw" \
        $(((kDiskBytes - 2048 * 512) / 4096))
    rm -rf "$tree"

    qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size=on "$raw" "$workdir/disk.vhd"
    qemu-img convert -f raw -O vdi "$raw" "$workdir/disk.vdi"
    qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse "$raw" "$workdir/disk.vmdk"
    printf '%s\n' "$recipe_hash" > "$workdir/STAMP"
}

# The disk is remade only when its recipe (make_disk, the function itself) changes.
recipe_hash="$(declare -f make_disk | sha256sum | cut -d' ' -f1)"
if [[ ! -f "$workdir/STAMP" || "$(cat "$workdir/STAMP")" != "$recipe_hash" ]]; then
    make_disk
fi

# image kind qemu-format label
jobs=(
    "$raw raw raw raw-disk"
    "$workdir/disk.vhd vhd vpc dynamic-VHD"
    "$workdir/disk.vdi vdi vdi VDI"
    "$workdir/disk.vmdk vmdk vmdk sparse-VMDK"
)

# --- timing ------------------------------------------------------------------------------------

ours() { "$probe" disk --kind "$1" "$2" > /dev/null; }
qemu() { qemu-img convert -n -f "$1" "$2" --target-image-opts "driver=null-co,size=$kDiskBytes"; }
cat_raw() { cat "$raw" > /dev/null; }

echo "read_images: harbor-probe $probe ($(date -r "$probe" '+%Y-%m-%d %H:%M'))"
echo "read_images: checking each image once (and warming the page cache)"
cat_raw
for job in "${jobs[@]}"; do
    read -r image kind format label <<< "$job"
    if ! "$probe" disk --kind "$kind" "$image" | cmp -s - "$raw"; then
        echo "read_images: $label: harbor-probe output differs from the raw disk" >&2
        exit 1
    fi
    qemu "$format" "$image"
done

cat_image() { cat "$1" > /dev/null; }
cat_s=$(best_of cat_raw)
printf '\n%-12s %9s %8s %11s %10s %12s %18s %16s\n' image "file MiB" "ours s" "qemu-img s" "cat raw s" \
    "cat image s" "ours speed / cat" "qemu-img / ours"
missed=()
for job in "${jobs[@]}"; do
    read -r image kind format label <<< "$job"
    ours_s=$(best_of ours "$kind" "$image")
    qemu_s=$(best_of qemu "$format" "$image")
    cat_image_s=$(best_of cat_image "$image")
    mib=$(( $(stat -c %s "$image") / 1024 / 1024 ))
    read -r vs_cat vs_qemu <<< "$(awk -v o="$ours_s" -v q="$qemu_s" -v c="$cat_s" \
        'BEGIN { printf "%.2f %.2f", c / o, q / o }')"
    printf '%-12s %9s %8s %11s %10s %12s %17sx %15sx\n' "$label" "$mib" "$ours_s" "$qemu_s" "$cat_s" \
        "$cat_image_s" "$vs_cat" "$vs_qemu"
    report_row "read the whole disk, 1 GiB $label" "$ours_s" qemu-img "$qemu_s" "$cat_s" \
        "$(peak_kib "$probe" disk --kind "$kind" "$image")"
    if [[ $kind == vhd ]]; then
        if awk -v r="$vs_cat" 'BEGIN { exit !(r < 0.9) }'; then missed+=("dynamic VHD below 0.9x cat"); fi
        if awk -v r="$vs_qemu" 'BEGIN { exit !(r < 1) }'; then missed+=("dynamic VHD slower than qemu-img"); fi
    fi
done
echo
echo "ours speed / cat: cat's time for the raw disk over ours (1.00x = as fast as cat)"
echo "qemu-img / ours:  qemu-img's time over ours (above 1.00x = ours is faster)"
if ((${#missed[@]})); then
    printf 'target missed: %s\n' "${missed[@]}"
else
    echo "targets met: dynamic VHD at >= 0.9x cat's speed and not slower than qemu-img"
fi
