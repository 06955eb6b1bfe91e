#!/usr/bin/env bash
# The FAT32 scan and save against The Sleuth Kit and 7-Zip.
#   bench/fat_scan.sh [WORKDIR]        (default WORKDIR: build/bench-fat)
#
# Builds once (and reuses while WORKDIR/STAMP matches its recipe), with mkfs.fat and mtools,
# no root needed:
#   volume.img   a 2 GiB FAT32 volume (4 KiB clusters) holding 20,000 files of pseudo-random
#                bytes (about 1.2 GiB) in 200 folders two levels deep: a tenth tiny, most
#                between 4 KiB and 128 KiB, one in a hundred between 1 and 4 MiB. Its OEM name
#                and FAT marks are patched to what Windows writes (as the fixtures are), since
#                the standard scan refuses a volume named by mkfs.fat.
# Then, after one run of each job to warm the page cache, each job runs BENCH_RUNS times
# (default 3) and the best time counts:
#   ours        harbor-probe scan --kind raw volume.img --start 0 --fs FAT32 --save OUT --no-hash
#   tsk         tsk_recover -a volume.img OUT (every allocated file, written out)
#   7zz         7zz x -oOUT volume.img (when 7zz is installed: apt-get install 7zip)
# The saved trees are compared with tsk_recover's once, before timing. Peak memory of ours is
# measured once (GNU time), to show it follows the metadata, not the data.
# Targets: ours faster than both (ratios above 1).
# HARBOR_PROBE=path overrides the harbor-probe used (default: build/release/tools/harbor-probe).
set -euo pipefail
export LC_ALL=C TZ=UTC MTOOLS_SKIP_CHECK=1
export PATH="$PATH:/usr/sbin:/sbin"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=fat_scan
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-fat}"
readonly kRuns="${BENCH_RUNS:-3}"
readonly kRecipe="fat-bench v1: 2048 MiB FAT32 -s 8, 20000 files in 200 folders"

need_tools mkfs.fat mcopy tsk_recover perl bc
find_probe
mkdir -p "$workdir"

poke_hex() {  # FILE BYTE_OFFSET HEX
    printf "$(echo "$3" | sed 's/../\\x&/g')" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
le_at() {  # FILE OFFSET WIDTH
    perl -e 'open(F, "<", $ARGV[0]) or die; binmode F; seek(F, $ARGV[1], 0); read(F, my $b, $ARGV[2]);
             my $v = 0; $v = $v * 256 + ord(substr($b, $_, 1)) for reverse 0 .. $ARGV[2] - 1; print $v;' "$@"
}

make_image() {
    local img="$workdir/volume.img" src="$workdir/src"
    rm -f "$img" "$workdir/STAMP"
    truncate -s 2048M "$img"
    mkfs.fat --invariant -i 32fabe0c -F 32 -s 8 -S 512 -n FATBENCH "$img" >/dev/null
    echo "fat_scan: making volume.img (a few minutes)"
    for d in $(seq -w 0 19); do
        rm -rf "$src"
        for s in $(seq 0 9); do
            mkdir -p "$src/Dir$d/Sub$s"
            perl -e 'my ($dir, $seed) = @ARGV; srand($seed);
                for my $f (0 .. 99) {
                    my $r = rand();
                    my $size = $r < 0.1 ? 10 + int(rand(590)) : $r > 0.99 ? (1 << 20) + int(rand(3 << 20))
                                                                      : 4096 + int(rand(124 * 1024));
                    open(my $o, ">", sprintf("%s/File%03d.bin", $dir, $f)) or die; binmode $o;
                    my $s = ""; $s .= pack("V", int(rand(4294967296))) while length($s) < $size;
                    print $o substr($s, 0, $size); close $o;
                }' "$src/Dir$d/Sub$s" "$((10#$d * 10 + s))"
        done
        mcopy -s -i "$img" "$src/Dir$d" ::/
    done
    rm -rf "$src"
    local reserved fats fatsize k base
    poke_hex "$img" 3 4d53444f53352e30  # "MSDOS5.0"
    reserved=$(le_at "$img" 14 2); fats=$(le_at "$img" 16 1); fatsize=$(le_at "$img" 36 4)
    for ((k = 0; k < fats; k++)); do
        base=$(( (reserved + k * fatsize) * 512 ))
        poke_hex "$img" $((base + 4)) ffffffff
        poke_hex "$img" $((base + 8)) ffffff0f
    done
    echo "$kRecipe" > "$workdir/STAMP"
}

if [[ "$(cat "$workdir/STAMP" 2>/dev/null)" != "$kRecipe" ]]; then make_image; fi

img="$workdir/volume.img"
ours_out="$workdir/out-ours"
tsk_out="$workdir/out-tsk"
# Each job removes the output of its last run first; times are of the whole job, quiet.
run_ours() { rm -rf "$ours_out"; "$probe" scan --kind raw "$img" --start 0 --size-mb 2048 --fs FAT32 --save "$ours_out" --no-hash; }
run_tsk() { rm -rf "$tsk_out"; tsk_recover -a "$img" "$tsk_out"; }
run_7zz() { rm -rf "$workdir/out-7z"; 7zz x -y -o"$workdir/out-7z" "$img"; }
quiet() { "$@" >/dev/null 2>&1; }

run_ours > "$workdir/manifest.tsv"
run_tsk > /dev/null
if ! diff -r "$ours_out/Dir00" "$tsk_out/Dir00" >/dev/null || ! diff -r "$ours_out/Dir19" "$tsk_out/Dir19" >/dev/null; then
    echo "fat_scan: the saved trees differ from tsk_recover's" >&2
    exit 1
fi
files=$(awk -F'\t' '$2 == "f"' "$workdir/manifest.tsv" | wc -l)
echo "volume.img: $files files found and saved (Dir00 and Dir19 the same as tsk_recover's)"

quiet run_ours; quiet run_tsk  # warm the page cache
t_ours=$(best_of quiet run_ours)
t_tsk=$(best_of quiet run_tsk)
peak=$(peak_kib "$probe" scan --kind raw "$img" --start 0 --size-mb 2048 --fs FAT32 --save "$ours_out" --no-hash)
cat_image() { cat "$img" >/dev/null; }
t_read=$(best_of cat_image)
echo "scan + save of a 2 GiB FAT32 volume with 20,000 files:"
echo "  harbor-probe      ${t_ours} s   peak ${peak} KiB"
echo "  tsk_recover -a    ${t_tsk} s   ratio tsk/ours $(echo "scale=2; $t_tsk / $t_ours" | bc -l) (target: above 1)"
if command -v 7zz >/dev/null; then
    quiet run_7zz
    t_7z=$(best_of quiet run_7zz)
    echo "  7zz x             ${t_7z} s   ratio 7zz/ours $(echo "scale=2; $t_7z / $t_ours" | bc -l) (target: above 1)"
else
    echo "  7zz x             not installed (apt-get install 7zip): left out"
fi
echo "  cat volume.img    ${t_read} s"
report_row "FAT32 scan+save 2 GiB" "$t_ours" tsk_recover "$t_tsk" "$t_read" "$peak"
