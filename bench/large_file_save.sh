#!/usr/bin/env bash
# Saving one large file from an NTFS volume against 7zz x of the same file (icat of The Sleuth
# Kit for the fragmented one, a volume 7zz cannot open), warm page cache:
#   plain       1.5 GiB of pseudo-random data in one piece
#   compressed  600 MiB of text in an NTFS-compressed folder (LZNT1 units)
#   fragmented  600 MiB written into about 19,000 holes of 32 KiB
#   bench/large_file_save.sh [WORKDIR]     (default WORKDIR: build/bench-large; as root: the
#                                          volumes are filled through an ntfs-3g mount)
# The volumes are made once and reused while WORKDIR/STAMP matches the recipe. Both jobs write
# into a fresh folder on the same file system; each runs BENCH_RUNS times (default 3), taking
# turns, and the best time counts. Target: ours faster than the reference on each.
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=large_file_save
source "$repo/bench/lib.sh"
workdir="${1:-$repo/build/bench-large}"
readonly kRuns="${BENCH_RUNS:-3}"
need_tools mkntfs ntfs-3g setfattr openssl 7zz icat ifind
find_probe

mnt="$workdir/mnt"
trap 'mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"' EXIT
random_bytes() {  # random_bytes COUNT IV: pseudo-random bytes at memory speed
    head -c "$1" /dev/zero |
        openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv "$(printf '%032x' "$2")"
}
new_volume() {  # new_volume NAME MIB
    truncate -s "$(($2 << 20))" "$workdir/$1.img"
    mkntfs -Q -F -q -c 4096 -L "$1" "$workdir/$1.img" >/dev/null 2>&1
    mkdir -p "$mnt"
    ntfs-3g -o compression "$workdir/$1.img" "$mnt"
}
make_volumes() {
    rm -rf "$workdir"
    mkdir -p "$workdir"
    echo "large_file_save: making the volumes in $workdir"
    new_volume plain 1700
    random_bytes $((1536 << 20)) 01 > "$mnt/big.bin"
    umount "$mnt"

    new_volume compressed 800
    mkdir "$mnt/packed"
    setfattr -n system.ntfs_attrib_be -v 0x00000800 "$mnt/packed"
    { seq -f 'line %.0f of a text file that compresses well' 1 100000000 || true; } |
        head -c $((600 << 20)) > "$mnt/packed/text.log"
    umount "$mnt"

    # Fill the volume with 32 KiB files, free every second one, then write the large file
    # into the holes.
    new_volume fragmented 1400
    mkdir "$mnt/fill"
    random_bytes $((32 << 10)) 02 > "$workdir/filler"
    local i=0
    while cp "$workdir/filler" "$mnt/fill/$i" 2>/dev/null; do i=$((i + 1)); done
    rm -f "$mnt/fill/$((i))"
    for ((k = 1; k < i; k += 2)); do rm "$mnt/fill/$k"; done
    random_bytes $((600 << 20)) 03 > "$mnt/frag.bin" || true
    umount "$mnt"
    rm -f "$workdir/filler"
    printf '%s\n' "$recipe_hash" > "$workdir/STAMP"
}
recipe_hash="$( (declare -f make_volumes new_volume random_bytes) | sha256sum | cut -d' ' -f1)"
if [[ ! -f "$workdir/STAMP" || "$(cat "$workdir/STAMP")" != "$recipe_hash" ]]; then
    make_volumes
fi

now_ns() { date +%s%N; }
out="$workdir/out"
time_once() {  # time_once FUNCTION ARGS...: wall time of one run in ns, into a fresh OUTDIR
    rm -rf "$out" && mkdir -p "$out" && sync
    local start
    start=$(now_ns)
    "$@" > /dev/null 2>&1
    echo $(( $(now_ns) - start ))
}
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ours() { "$probe" scan --kind raw "$workdir/$1.img" --start 0 --fs NTFS --only "$2" --save "$out" --no-hash; }
sevenzip() { 7zz x -y -o"$out" "$workdir/$1.img" "$3"; }
sleuthkit() { mkdir -p "$(dirname "$out/$3")" && icat "$workdir/$1.img" "$(ifind -n "$3" "$workdir/$1.img")" > "$out/$3"; }

printf '\n%-12s %9s %8s %-10s %8s %9s %12s\n' case "file MiB" "ours s" reference "ref s" "read s" "ref / ours"
for job in "plain big.bin big.bin sevenzip" "compressed packed packed/text.log sevenzip" \
           "fragmented frag.bin frag.bin sleuthkit"; do
    read -r volume top path reference <<< "$job"
    image="$workdir/$volume.img"
    cat "$image" > /dev/null
    # Both must write the same bytes before their times mean anything.
    rm -rf "$out" && mkdir -p "$out" && ours "$volume" "$top" > /dev/null
    ours_sha=$(sha256sum < "$out/$path" | cut -d' ' -f1)
    rm -rf "$out" && mkdir -p "$out" && "$reference" "$volume" "$top" "$path" > /dev/null
    if [[ "$(sha256sum < "$out/$path" | cut -d' ' -f1)" != "$ours_sha" ]]; then
        echo "large_file_save: $volume: the two saved files differ" >&2
        exit 1
    fi
    mib=$(( $(stat -c %s "$out/$path") >> 20 ))
    ours_best="" zip_best=""
    for _ in $(seq "$kRuns"); do
        t=$(time_once ours "$volume" "$top"); [[ -z "$ours_best" || $t -lt $ours_best ]] && ours_best=$t
        t=$(time_once "$reference" "$volume" "$top" "$path"); [[ -z "$zip_best" || $t -lt $zip_best ]] && zip_best=$t
    done
    start=$(now_ns); cat "$image" > /dev/null; read_s=$(seconds $(( $(now_ns) - start )))
    ours_s=$(seconds "$ours_best"); zip_s=$(seconds "$zip_best")
    tool=$([[ $reference == sevenzip ]] && echo "7zz x" || echo icat)
    printf '%-12s %9s %8s %-10s %8s %9s %11sx\n' "$volume" "$mib" "$ours_s" "$tool" "$zip_s" "$read_s" \
        "$(awk -v o="$ours_s" -v z="$zip_s" 'BEGIN { printf "%.2f", z / o }')"
    rm -rf "$out" && mkdir -p "$out"
    report_row "save one $volume file ($mib MiB) from NTFS" "$ours_s" "$tool" "$zip_s" "$read_s" \
        "$(peak_kib "$probe" scan --kind raw "$image" --start 0 --fs NTFS --only "$top" --save "$out" --no-hash)"
done
rm -rf "$out"
echo
echo "ref / ours: the reference's time over ours (above 1.00x = ours is faster)"
