#!/usr/bin/env bash
# Makes the fuzz targets' seed volumes and disks with the real tools and keeps them, packed
# with xz, in fuzz/seeds/<target>/ (run-campaign.sh unpacks them). Every seed is small: a few
# files and folders in the smallest volume each tool makes.
#   fuzz/make-seeds.sh          (as root for the exFAT seed, which needs a FUSE mount)
set -euo pipefail
export LC_ALL=C SOURCE_DATE_EPOCH=1600000000
export PATH="$PATH:/usr/sbin:/sbin"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seeds="$repo/fuzz/seeds"
work="$(mktemp -d)"
trap 'umount "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/Docs/Deep/Deeper" "$tree/Empty"
printf 'first file\n' > "$tree/a.txt"
head -c 20000 /dev/urandom > "$tree/Docs/data.bin"
printf 'a long name\n' > "$tree/Docs/A rather long file name with spaces.text"
seq 1 3000 > "$tree/Docs/Deep/Deeper/numbers.txt"

keep() {  # keep TARGET NAME FILE
    mkdir -p "$seeds/$1"
    xz -9e -c "$3" > "$seeds/$1/$2.xz"
}

# The volumes of fuzz_volume_scan.
xz -dc "$repo/tests/wizard/results/fixtures/results-ntfs.img.xz" > "$work/ntfs.img"
keep fuzz_volume_scan ntfs "$work/ntfs.img"

for bits in 16 32; do
    size=$([ "$bits" = 16 ] && echo 8 || echo 34)
    img="$work/fat$bits.img"
    mkfs.fat -C -F "$bits" -s 1 -i 12345678 --invariant "$img" $((size * 1024)) >/dev/null
    export MTOOLS_SKIP_CHECK=1
    mcopy -s -m -i "$img" "$tree/a.txt" "$tree/Docs" "$tree/Empty" ::
    mdel -i "$img" ::/a.txt
    keep fuzz_volume_scan "fat$bits" "$img"
done

# The FAT parsers' own targets: volumes as Windows names and marks them (the standard scans
# refuse mkfs.fat's OEM name), FAT32 with one FAT and cut behind its last file, so that each
# run stays small.
patch_windows_fat() {  # IMAGE BITS
    printf 'MSDOS5.0' | dd of="$1" bs=1 seek=3 conv=notrunc status=none
    if [ "$2" = 32 ]; then
        local reserved
        reserved=$(od -An -tu2 -j14 -N2 "$1" | tr -d ' ')
        printf '\xff\xff\xff\xff\xff\xff\xff\x0f' | dd of="$1" bs=1 seek=$((reserved * 512 + 4)) conv=notrunc status=none
    fi
}
img="$work/fat16-scan.img"
mkfs.fat -C -F 16 -s 1 -i 12345678 --invariant "$img" 4096 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$img" "$tree/a.txt" "$tree/Docs" "$tree/Empty" ::
MTOOLS_SKIP_CHECK=1 mdel -i "$img" ::/a.txt
patch_windows_fat "$img" 16
truncate -s 400K "$img"
keep fuzz_fat16_scan fat16 "$img"
img="$work/fat32-scan.img"
mkfs.fat -C -F 32 -f 1 -R 2 -s 1 -i 12345678 --invariant "$img" $((34 * 1024)) >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "$img" "$tree/a.txt" "$tree/Docs" "$tree/Empty" ::
MTOOLS_SKIP_CHECK=1 mdel -i "$img" ::/a.txt
patch_windows_fat "$img" 32
truncate -s 400K "$img"
keep fuzz_fat32_scan fat32 "$img"

for kind in ext2 ext4; do
    img="$work/$kind.img"
    mke2fs -q -t "$kind" -b 1024 -N 64 -U 0b7c3e1e-0000-4000-8000-000000000001 \
        -E hash_seed=0b7c3e1e-0000-4000-8000-000000000001,root_owner=0:0 -d "$tree" "$img" 2M
    keep fuzz_volume_scan "$kind" "$img"
done

# HFS+: the Apple_HFS partition of a hybrid ISO.
xorriso -as mkisofs -quiet -hfsplus -R -o "$work/hybrid.iso" "$tree" 2>/dev/null
hfs_offset=$(python3 - "$work/hybrid.iso" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
# Apple Partition Map entries at 2 KiB blocks? The map uses the block size of the driver
# descriptor (bytes 2-3 of block 0).
bs = struct.unpack('>H', d[2:4])[0] or 512
for i in range(1, 64):
    e = d[i * bs:(i + 1) * bs]
    if e[:2] != b'PM':
        break
    start, count = struct.unpack('>II', e[8:16])
    if e[48:80].rstrip(b'\0') == b'Apple_HFS':
        print(start * bs, count * bs)
        break
PY
)
if [ -n "$hfs_offset" ]; then
    read -r off len <<<"$hfs_offset"
    dd if="$work/hybrid.iso" of="$work/hfsplus.img" bs=2048 skip=$((off / 2048)) count=$((len / 2048)) status=none
    keep fuzz_volume_scan hfsplus "$work/hfsplus.img"
    keep fuzz_hfsplus_scan hfsplus "$work/hfsplus.img"
fi

# exFAT: mkfs.exfat, then files through a FUSE mount where the machine allows one.
img="$work/exfat.img"
truncate -s 4M "$img"
mkfs.exfat -q "$img" >/dev/null 2>&1 || mkfs.exfat "$img" >/dev/null
mkdir -p "$work/mnt"
if command -v mount.exfat-fuse >/dev/null && loop=$(losetup -f --show "$img" 2>/dev/null); then
    if mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1; then
        cp -r "$tree/." "$work/mnt/"
        rm "$work/mnt/a.txt"
        umount "$work/mnt"
    fi
    losetup -d "$loop"
fi
keep fuzz_volume_scan exfat "$img"

# The disks of the reader targets and the partition scan: a small MBR disk in each container.
disk="$work/disk.raw"
truncate -s 4M "$disk"
printf 'label: dos\nstart=2048, size=4096, type=7\n' | sfdisk -q "$disk"
dd if="$work/ntfs.img" of="$disk" bs=512 seek=2048 count=4096 conv=notrunc status=none
keep fuzz_reader_raw disk "$disk"
keep fuzz_partition_scan disk "$disk"
qemu-img convert -q -f raw -O vpc "$disk" "$work/disk.vhd"
keep fuzz_reader_vhd disk "$work/disk.vhd"
qemu-img convert -q -f raw -O vdi "$disk" "$work/disk.vdi"
keep fuzz_reader_vdi disk "$work/disk.vdi"
qemu-img convert -q -f raw -O vmdk "$disk" "$work/disk.vmdk"
keep fuzz_reader_vmdk disk "$work/disk.vmdk"
du -sh "$seeds"
