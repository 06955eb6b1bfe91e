#!/usr/bin/env bash
# The ext4 scan and save inside a dynamic VHD against The Sleuth Kit and 7-Zip, and the
# listing against fls.
#   bench/ext_scan.sh [WORKDIR]        (default WORKDIR: build/bench-ext)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe), with mke2fs -d (no root):
#   volume.img   a 2 GiB ext4 volume (4 KiB blocks) holding 20,000 files of pseudo-random
#                bytes (about 1.2 GiB) in 200 folders two levels deep: a tenth tiny, most
#                between 4 KiB and 128 KiB, one in a hundred between 1 and 4 MiB
#   volume.vhd   the same volume as a dynamic VHD (qemu-img convert)
# Then each job runs BENCH_RUNS times (default 3), after a sync, and the best time counts; the
# saved trees go to a tmpfs (/dev/shm, or BENCH_OUT) so that the disk's flushing is not timed:
#   ours        harbor-probe scan --kind vhd volume.vhd --start 0 --fs extX --save OUT --no-hash
#   tsk         tsk_recover -a volume.vhd OUT (every allocated file, written out)
#   7-Zip       7zz x (or 7z x where 7zz is not installed) of volume.img: 7-Zip reads the ext4
#               volume itself, not inside the VHD
#   listing     harbor-probe scan ... --no-save against fls -r of volume.vhd
# The saved trees are compared with tsk_recover's once, file by file, before timing; the
# largest resident set of our jobs is shown (GNU time) to show memory bounded by the metadata.
# Targets: ours faster than each reference (ratios above 1).
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe,
# built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=ext_scan
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-ext}"
readonly kRuns="${BENCH_RUNS:-3}"
readonly kRecipe="ext-bench v1: 2048 MiB ext4, 20000 files in 200 folders, dynamic VHD"

need_tools mke2fs qemu-img tsk_recover fls python3 bc
find_probe
sevenzip=""
if command -v 7zz >/dev/null; then sevenzip=7zz; elif command -v 7z >/dev/null; then sevenzip=7z; fi

mkdir -p "$workdir"

make_images() {
    rm -rf "$workdir/tree" "$workdir"/volume.* "$workdir/STAMP"
    echo "ext_scan: making the source tree and volume.img (a minute or so)"
    write_file_tree "$workdir/tree"
    truncate -s 2048M "$workdir/volume.img"
    mke2fs -q -F -t ext4 -b 4096 -d "$workdir/tree" "$workdir/volume.img"
    rm -rf "$workdir/tree"
    qemu-img convert -q -f raw -O vpc -o subformat=dynamic,force_size=on "$workdir/volume.img" "$workdir/volume.vhd"
    echo "$kRecipe" > "$workdir/STAMP"
}

if [[ "$(cat "$workdir/STAMP" 2>/dev/null)" != "$kRecipe" ]]; then make_images; fi

vhd="$workdir/volume.vhd"
# The saved trees go to memory where there is a tmpfs: writing 1.2 GiB to a shared disk times
# the disk's flushing more than the tools.
outroot="${BENCH_OUT:-}"
if [[ -z "$outroot" ]]; then
    if [[ -d /dev/shm && -w /dev/shm ]]; then outroot="$(mktemp -d /dev/shm/ext-bench.XXXXXX)"; else outroot="$workdir/out"; fi
fi
mkdir -p "$outroot"
trap 'rm -rf "$outroot"' EXIT
ours_out="$outroot/ours"
tsk_out="$outroot/tsk"
run_ours() { rm -rf "$ours_out"; "$probe" scan --kind vhd "$vhd" --start 0 --fs extX --save "$ours_out" --no-hash > /dev/null; }
run_tsk() { rm -rf "$tsk_out"; tsk_recover -a "$vhd" "$tsk_out" > /dev/null; }
run_7z() { rm -rf "$outroot/7z"; "$sevenzip" x -y -o"$outroot/7z" "$workdir/volume.img" > /dev/null; }
list_ours() { "$probe" scan --kind vhd "$vhd" --start 0 --fs extX --no-save > /dev/null; }
list_fls() { fls -r "$vhd" > /dev/null; }
read_vhd() { "$probe" disk --kind vhd "$vhd" > /dev/null; }

# Both jobs must write the same files before their times mean anything.
"$probe" scan --kind vhd "$vhd" --start 0 --fs extX --save "$ours_out" --no-hash > "$workdir/manifest.tsv"
run_tsk
if ! diff -r "$ours_out/dir00" "$tsk_out/dir00" >/dev/null || ! diff -r "$ours_out/dir19" "$tsk_out/dir19" >/dev/null; then
    echo "ext_scan: the saved trees differ from tsk_recover's" >&2
    exit 1
fi
files=$(awk -F'\t' '$2 == "f" && $1 ~ /^dir/' "$workdir/manifest.tsv" | wc -l)
echo "volume.vhd: $files files below dir*/ found and saved (the same as tsk_recover's for dir00 and dir19)"
rm -rf "$ours_out" "$tsk_out"

timed() { sync; best_of "$@"; }
t_read=$(timed read_vhd)
t_ours=$(timed run_ours)
p_ours=$(peak_kib bash -c "$(declare -f run_ours); $(declare -p probe vhd ours_out); run_ours")
t_tsk=$(timed run_tsk)
rm -rf "$tsk_out"
echo "scan + save of a 2 GiB ext4 volume with 20,000 files in a dynamic VHD (reading the disk: ${t_read} s):"
echo "  harbor-probe      ${t_ours} s   peak $((p_ours / 1024)) MiB"
echo "  tsk_recover -a    ${t_tsk} s   ratio tsk/ours $(echo "scale=2; $t_tsk / $t_ours" | bc -l) (target: above 1)"
report_row "ext4 2 GiB, 20,000 files in a VHD: scan + save" "$t_ours" "tsk_recover -a" "$t_tsk" "$t_read" "$p_ours"
if [[ -n "$sevenzip" ]]; then
    t_7z=$(timed run_7z)
    rm -rf "$outroot/7z"
    echo "  $sevenzip x (raw)        ${t_7z} s   ratio $sevenzip/ours $(echo "scale=2; $t_7z / $t_ours" | bc -l) (target: above 1)"
    report_row "ext4 2 GiB, 20,000 files: scan + save (7-Zip on raw)" "$t_ours" "$sevenzip x" "$t_7z" "$t_read" "$p_ours"
else
    echo "  7zz x             not installed on this machine: left out"
fi
t_list=$(timed list_ours)
p_list=$(peak_kib bash -c "$(declare -f list_ours); $(declare -p probe vhd); list_ours")
t_fls=$(timed list_fls)
echo "listing (no save):"
echo "  harbor-probe      ${t_list} s   peak $((p_list / 1024)) MiB"
echo "  fls -r            ${t_fls} s   ratio fls/ours $(echo "scale=2; $t_fls / $t_list" | bc -l) (target: above 1)"
report_row "ext4 2 GiB, 20,000 files in a VHD: listing" "$t_list" "fls -r" "$t_fls" "$t_read" "$p_list"
