#!/usr/bin/env bash
# The HFS+ scan and save against The Sleuth Kit and 7-Zip, the deep scan, and the scan of one
# large folder.
#   bench/hfsplus_scan.sh [WORKDIR]        (default WORKDIR: build/bench-hfsplus)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe) with xorriso, no root:
#   volume.img    an HFS+ volume (2 KiB blocks) holding 20,000 files of pseudo-random bytes
#                 (1 to 32 KiB, about 330 MiB) in 200 folders two levels deep
#   folder-N.img  an HFS+ volume with one folder of N tiny files, N = 25,000 and 50,000
# Then, after one run of each job to warm the page cache, each job runs BENCH_RUNS times
# (default 3) and the best time counts:
#   ours        harbor-probe scan --kind raw volume.img --start 0 --fs HFS+ --save OUT --no-hash
#   tsk         tsk_recover -a volume.img OUT (every allocated file, written out)
#   7z          7z x volume.img (where 7z is installed)
#   deep        harbor-probe scan ... --mode deep --no-save (every block of the volume tested)
#   folder N    harbor-probe scan --kind raw folder-N.img --start 0 --fs HFS+ --no-save
# The saved trees of ours and tsk_recover are compared once, file by file, before timing.
# Targets: ours faster than tsk_recover (ratio tsk/ours above 1); the 50,000-entry folder in
# at most 2.4 times the time of the 25,000-entry one (linear, with some room for noise).
set -euo pipefail
export LC_ALL=C

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=hfsplus_scan
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-hfsplus}"
readonly kRuns="${BENCH_RUNS:-3}"
readonly kRecipe="hfsplus-bench v1: 20000 files of 1-32 KiB in 200 folders; folders of 25000 and 50000"

need_tools xorriso mmls tsk_recover python3 bc
find_probe
mkdir -p "$workdir"

# hfs_volume SRC OUT: the Apple_HFS partition of xorriso's hybrid image, cut out.
hfs_volume() {
    SOURCE_DATE_EPOCH=1609459200 xorriso -as mkisofs -hfsplus -R -o "$workdir/tmp.iso" "$1" >/dev/null 2>&1
    local start length
    read -r start length < <(mmls "$workdir/tmp.iso" | awk '$NF == "Apple_HFS" { print $3 + 0, $5 + 0 }')
    dd if="$workdir/tmp.iso" of="$2" bs=512 skip="$start" count="$length" status=none
    rm -f "$workdir/tmp.iso"
}

make_images() {
    rm -rf "$workdir"/*.img "$workdir/STAMP" "$workdir/src"
    echo "hfsplus_scan: making volume.img"
    python3 - "$workdir/src/volume" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for d in range(20):
    for s in range(10):
        folder = os.path.join(root, f"dir{d:02d}", f"sub{s}")
        os.makedirs(folder)
        for f in range(100):
            with open(os.path.join(folder, f"file{f:03d}.bin"), "wb") as out:
                out.write(os.urandom(rng.randint(1024, 32 * 1024)))
PY
    hfs_volume "$workdir/src/volume" "$workdir/volume.img"
    for n in 25000 50000; do
        echo "hfsplus_scan: making folder-$n.img"
        python3 - "$workdir/src/folder-$n" "$n" <<'PY'
import os, sys
folder = os.path.join(sys.argv[1], "many")
os.makedirs(folder)
for i in range(int(sys.argv[2])):
    with open(os.path.join(folder, f"entry-{i:06d}.txt"), "w") as out:
        out.write(f"entry {i}\n")
PY
        hfs_volume "$workdir/src/folder-$n" "$workdir/folder-$n.img"
    done
    rm -rf "$workdir/src"
    echo "$kRecipe" > "$workdir/STAMP"
}

if [[ "$(cat "$workdir/STAMP" 2>/dev/null)" != "$kRecipe" ]]; then make_images; fi

best() {
    "$@" >/dev/null 2>&1
    best_of "$@" 2>/dev/null
}
quiet() { "$@" >/dev/null 2>&1; }

ours_out="$workdir/out-ours"
tsk_out="$workdir/out-tsk"
run_ours() { rm -rf "$ours_out"; "$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs HFS+ --save "$ours_out" --no-hash; }
run_tsk() { rm -rf "$tsk_out"; tsk_recover -a "$workdir/volume.img" "$tsk_out"; }
run_7z() { rm -rf "$workdir/out-7z"; 7z x -y -o"$workdir/out-7z" "$workdir/volume.img"; }
run_deep() { "$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs HFS+ --mode deep --no-save; }
read_cat() { cat "$workdir/volume.img" > /dev/null; }

# Both jobs must write the same files before their times mean anything.
run_ours > "$workdir/manifest.tsv"
run_tsk > /dev/null
for d in dir00 dir19; do
    diff -r "$ours_out/$d" "$tsk_out/$d" >/dev/null || { echo "hfsplus_scan: $d differs from tsk_recover's" >&2; exit 1; }
done
files=$(awk -F'\t' '$2 == "f" && $1 ~ /^dir/' "$workdir/manifest.tsv" | wc -l)
echo "volume.img: $files files found and saved (the same as tsk_recover's for dir00 and dir19)"

t_read=$(best quiet read_cat)
t_ours=$(best quiet run_ours)
t_tsk=$(best quiet run_tsk)
echo "scan + save of an HFS+ volume with 20,000 files ($(du -m "$workdir/volume.img" | cut -f1) MiB):"
echo "  cat (read)        ${t_read} s"
echo "  harbor-probe      ${t_ours} s"
echo "  tsk_recover -a    ${t_tsk} s   ratio tsk/ours $(echo "scale=2; $t_tsk / $t_ours" | bc -l) (target: above 1)"
report_row "HFS+ scan + save, 20,000 files" "$t_ours" "tsk_recover -a" "$t_tsk" "$t_read" \
    "$(peak_kib "$probe" scan --kind raw "$workdir/volume.img" --start 0 --fs HFS+ --no-save)"
if command -v 7z >/dev/null; then
    t_7z=$(best quiet run_7z)
    echo "  7z x              ${t_7z} s   ratio 7z/ours $(echo "scale=2; $t_7z / $t_ours" | bc -l)"
else
    echo "  7z x              not installed on this machine: left out"
fi
t_deep=$(best quiet run_deep)
echo "  deep scan         ${t_deep} s   (every block tested, no save; ratio deep/read $(echo "scale=2; $t_deep / $t_read" | bc -l))"
report_row "HFS+ deep scan, 20,000 files" "$t_deep" "cat" "$t_read" "$t_read" "$(peak_kib run_deep)"

t25=$(best quiet "$probe" scan --kind raw "$workdir/folder-25000.img" --start 0 --fs HFS+ --no-save)
t50=$(best quiet "$probe" scan --kind raw "$workdir/folder-50000.img" --start 0 --fs HFS+ --no-save)
entries=$("$probe" scan --kind raw "$workdir/folder-50000.img" --start 0 --fs HFS+ --no-save | grep -c '^many/')
echo "scan of one folder (no save):"
echo "  25,000 entries    ${t25} s"
echo "  50,000 entries    ${t50} s   ($entries entries listed; ratio 50k/25k $(echo "scale=2; $t50 / $t25" | bc -l), target: at most 2.4)"
