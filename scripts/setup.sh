#!/usr/bin/env bash
# Installs what building and testing diskharbor needs on Debian 12, skipping what is there.
# Uses sudo when not run as root.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libboost-regex-dev libicu-dev
    # tools that make and check the test images
    e2fsprogs dosfstools mtools ntfs-3g exfatprogs fdisk gdisk qemu-utils sleuthkit
    xz-utils attr faketime xorriso dmg2img
    # real media files for the carving fixtures
    libjpeg-turbo-progs netpbm zip
    # the Qt programs
    qt6-base-dev qt6-base-dev-tools libgl-dev adwaita-icon-theme fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
