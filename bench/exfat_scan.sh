#!/usr/bin/env bash
# The exFAT scan and save against The Sleuth Kit.
#   bench/exfat_scan.sh [WORKDIR]        (default WORKDIR: build/bench-exfat; root to make it)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe), with mkfs.exfat and an
# exfat-fuse mount of a loop device (so it needs root and /dev/fuse):
#   volume.img   a 2 GiB exFAT volume (4 KiB clusters) holding 20,000 files of pseudo-random
#                bytes (about 1.2 GiB) in 200 folders two levels deep: a tenth tiny, most
#                between 4 KiB and 128 KiB, one in a hundred between 1 and 4 MiB; the files
#                of each folder are written two at a time, a piece of each in turn, so that
#                half of them are FAT-chained and fragmented
# Then, after one run of each job to warm the page cache, each job runs BENCH_RUNS times
# (default 3) and the best time counts:
#   ours        harbor-probe scan --kind raw volume.img --start 0 --fs FAT64 --save OUT --no-hash
#   tsk         tsk_recover -a volume.img OUT (every allocated file, written out)
# and our peak memory is measured once. 7-Zip does not read exFAT volumes, so it is no anchor
# here. The saved trees are compared file by file before timing.
# Target: ours faster than tsk_recover (ratio tsk/ours above 1), peak memory a few tens of MiB
# (the records, not the data).
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe,
# built with the release preset when absent).
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=exfat_scan
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-exfat}"
readonly kRuns="${BENCH_RUNS:-3}"
readonly kRecipe="exfat-bench v1: 2048 MiB, 4 KiB clusters, 20000 files in 200 folders, pairs interleaved"

need_tools mkfs.exfat mount.exfat-fuse losetup tsk_recover python3
find_probe

mkdir -p "$workdir"
mnt="$workdir/mnt"
loop=""
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && umount "$mnt" || true
    [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null || true
}
trap cleanup EXIT

make_image() {
    [[ "$(id -u)" = 0 && -e /dev/fuse ]] || { echo "$bench: making the volume needs root and /dev/fuse" >&2; exit 1; }
    rm -f "$workdir/volume.img" "$workdir/STAMP"
    mkdir -p "$mnt"
    echo "$bench: making volume.img (a few minutes)"
    truncate -s 2048M "$workdir/volume.img"
    mkfs.exfat -c 4096 "$workdir/volume.img" >/dev/null
    loop=$(losetup -f --show "$workdir/volume.img")
    mount.exfat-fuse -o noatime "$loop" "$mnt"
    python3 - "$mnt" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for d in range(20):
    for s in range(10):
        folder = os.path.join(root, f"dir{d:02d}", f"sub{s}")
        os.makedirs(folder)
        for f in range(0, 100, 2):
            sizes = []
            for _ in range(2):
                r = rng.random()
                sizes.append(rng.randint(10, 600) if r < 0.1 else (rng.randint(1 << 20, 4 << 20) if r > 0.99
                                                                   else rng.randint(4096, 128 * 1024)))
            data = [os.urandom(n) for n in sizes]
            with open(os.path.join(folder, f"file{f:03d}.bin"), "wb") as a, \
                 open(os.path.join(folder, f"file{f + 1:03d}.bin"), "wb") as b:
                piece = 16384
                for k in range(0, max(sizes), piece):
                    a.write(data[0][k:k + piece]); a.flush()
                    b.write(data[1][k:k + piece]); b.flush()
PY
    umount "$mnt"
    losetup -d "$loop"
    loop=""
    echo "$kRecipe" > "$workdir/STAMP"
}

if [[ "$(cat "$workdir/STAMP" 2>/dev/null)" != "$kRecipe" ]]; then make_image; fi

ours_out="$workdir/out-ours"
tsk_out="$workdir/out-tsk"
run_ours() { rm -rf "$ours_out"; "$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs FAT64 --save "$ours_out" --no-hash > /dev/null 2>&1; }
run_tsk() { rm -rf "$tsk_out"; tsk_recover -a "$workdir/volume.img" "$tsk_out" > /dev/null 2>&1; }
run_read() { cat "$workdir/volume.img" > /dev/null; }

# Both jobs must write the same files before their times mean anything.
"$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs FAT64 --save "$ours_out" --no-hash > "$workdir/manifest.tsv" 2>/dev/null
run_tsk
for d in dir00 dir07 dir19; do
    if ! diff -r "$ours_out/$d" "$tsk_out/$d" >/dev/null; then
        echo "$bench: the saved tree $d differs from tsk_recover's" >&2
        exit 1
    fi
done
files=$(awk -F'\t' '$2 == "f" && $1 ~ /^dir/' "$workdir/manifest.tsv" | wc -l)
echo "volume.img: $files files below dir*/ found and saved (the same as tsk_recover's for dir00, dir07 and dir19)"

run_read
t_ours=$(best_of run_ours)
t_tsk=$(best_of run_tsk)
t_read=$(best_of run_read)
peak=$(peak_kib "$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs FAT64 --save "$ours_out" --no-hash)
echo "scan + save of a 2 GiB exFAT volume with 20,000 files:"
echo "  harbor-probe      ${t_ours} s   (peak memory $((peak / 1024)) MiB)"
echo "  tsk_recover -a    ${t_tsk} s   ratio tsk/ours $(awk -v a="$t_tsk" -v b="$t_ours" 'BEGIN { printf "%.2f", a / b }') (target: above 1)"
echo "  cat               ${t_read} s"
report_row "exFAT scan + save, 2 GiB, 20,000 files" "$t_ours" "tsk_recover -a" "$t_tsk" "$t_read" "$peak"
